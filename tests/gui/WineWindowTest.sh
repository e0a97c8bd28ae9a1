#!/usr/bin/env bash
# kelmo.exe, the Windows build, under wine on an X server of its own with a window manager
# (openbox): its window shows; a drop from an X program (kelmo-dragsource, as a Linux file
# manager would start one) of a file under C:\ whose folder and name are not ASCII
# (C:\...\ビデオ\ä.avi) is patched, as the Linux side reads the file; closing the window
# stores its place in the settings file under %APPDATA%\Brindlecraft\kelmo.ini, in the
# section of the logon user.
# Arguments: kelmo.exe (in the folder it runs from: the unpacked zip, or an install of the
# build), the kelmo-xwindow helper, Xvfb, xauth, openbox, xdotool, the kelmo-dragsource
# helper. WINEPREFIX names the prefix to run in (one with a wine server kept running, as
# scripts/test-windows.sh starts it); without it the test makes a prefix of its own, which
# takes wine about half a minute. With KELMO_WINE_SCREENSHOTS naming a folder, the screen is
# saved there after the drop (window-<language>.png) and with the pop-up menu open
# (menu-<language>.png), <language> after LANG.
set -euo pipefail
# shellcheck source=XSession.sh
source "$(dirname "$0")/XSession.sh"
begin_drag_session "$@"

export WINEDEBUG=-all
if [[ -z ${WINEPREFIX:-} ]]; then
    export WINEPREFIX=$work/wineprefix
    wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; fail "wineboot failed"; }
    own_prefix=1
fi
# Wine keeps the users' folders under drive_c\users\<the Unix user's name>.
user=$(id -un)
appdata=$WINEPREFIX/drive_c/users/$user/AppData/Roaming
[[ -d $appdata ]] || fail "the prefix has no $appdata"

# Settings that relabel XviD as XVID/DX50 (UsedCode1's second item), in the logon user's
# section; the window's place is added when it closes.
ini=$appdata/Brindlecraft/${class%.exe}.ini
mkdir -p "$(dirname "$ini")"
printf '[%s]\r\nUsedCode1=1\r\n' "$user" >"$ini"

# C:\kelmo-test-<pid>\ビデオ\ä.avi, seen from Linux under the prefix's drive_c.
folder=kelmo-test-$$/ビデオ
files=$WINEPREFIX/drive_c/$folder
mkdir -p "$files"
# The files go with the session, whatever the outcome; a prefix of the test's own with them.
trap 'rm -rf "$WINEPREFIX/drive_c/kelmo-test-$$"; [[ -z ${own_prefix:-} ]] || wineserver -k || true; end_session' EXIT
make_avi "$files/ä.avi" XVID
# The file's URI, every byte outside the plain ASCII ones escaped, as a file manager sends it.
uri_of() {
    local LC_ALL=C path=$1 out= c i
    for ((i = 0; i < ${#path}; i++)); do
        c=${path:i:1}
        case $c in
            [a-zA-Z0-9/._~-]) out+=$c ;;
            *) printf -v c '%%%02X' "'$c" && out+=$c ;;
        esac
    done
    echo "file://$out"
}
uri=$(uri_of "$files/ä.avi")

start_program() {
    wine "$kelmo" >"$work/kelmo.out" 2>&1 & program=$!
    pids+=("$program")
}
# A start that ends before its window appears ("Cannot find the window to hook.": wine made
# no native window, as when its desktop process was started without this display) is tried
# again, a few times, a moment apart.
for attempt in {1..10}; do
    start_program
    main=$(wait_for_window 115x96 "$program") && break
    kill -0 "$program" 2>/dev/null && attempt=10  # alive without its window: no retry
    ((attempt < 10)) || {
        cat "$work/kelmo.out" >&2
        fail "the main window of $class did not appear"
    }
    echo "start $attempt ended: $(cat "$work/kelmo.out")" >&2
    sleep 3
done

rc=0
drag_files_onto "$main" "$uri" || rc=$?
[[ $rc -eq 0 && $drag_result == "dropped copy" ]] ||
    fail "the drop of ä.avi was not taken: exit $rc, \"$drag_result\""
patched() { [[ $(codes "$files/ä.avi") == XVID/DX50 ]]; }
retry 300 patched || true
if [[ -n ${KELMO_WINE_SCREENSHOTS:-} ]]; then
    language=en
    [[ ${LANG:-} == ja* ]] && language=ja
    "$dragsource" --grab "$KELMO_WINE_SCREENSHOTS/window-$language.png" || fail "no screenshot"
    # The pop-up menu, for a look at its texts; Escape closes it again.
    "$xdotool" mousemove --window "$main" 50 50 click 3
    sleep 2
    "$dragsource" --grab "$KELMO_WINE_SCREENSHOTS/menu-$language.png" || fail "no screenshot"
    "$xdotool" key Escape
    sleep 1
fi
patched || fail "the dropped C:\\${folder//\//\\}\\ä.avi was not patched: $(codes "$files/ä.avi")"

close_and_wait "$main" "$program" "kelmo.exe"
grep -q "^\[$user\]" "$ini" || fail "no section [$user] in $ini: $(cat "$ini")"
grep -q '^FusenFormLeft=' "$ini" || fail "closing stored no place in $ini: $(cat "$ini")"
echo "ok"
