#!/usr/bin/env bash
# Starts the real program under a window manager (openbox) on an X server of its own and drops
# files on its window from another program, through the X drag-and-drop protocol as a file
# manager does: two XviD files are patched and the source is told the drop was taken; a drag
# let go over the bare desktop is refused; a file whose name is Latin-1, not UTF-8, sent as
# a file:// URI that escapes the byte (caf%E9.avi), is patched too.
# Arguments: the kelmo executable, the kelmo-xwindow helper, Xvfb, xauth, openbox, xdotool,
# the kelmo-dragsource helper.
set -euo pipefail
openbox=$5
xdotool=$6
dragsource=$7

# shellcheck source=XSession.sh
source "$(dirname "$0")/XSession.sh"
begin_session "$@"
start_window_manager "$openbox"

# XviD files, and settings that relabel XviD as XVID/DX50 (UsedCode1's second item).
ini=$XDG_CONFIG_HOME/Brindlecraft/$class.ini
mkdir -p "$(dirname "$ini")"
printf '[%s]\nUsedCode1=1\n' "$(id -un 2>/dev/null || echo "$class")" >"$ini"
files=$work/files
mkdir -p "$files"
make_avi "$files/xvid.avi" XVID
patched() { [[ $(codes "$1") == XVID/DX50 ]]; }
all_patched() {
    local f
    for f in "$@"; do patched "$f" || return 1; done
}
cp "$files/xvid.avi" "$files/a.avi"
cp "$files/xvid.avi" "$files/b.avi"
latin1=$files/caf$'\xe9'.avi
cp "$files/xvid.avi" "$latin1"

# The program's windows other than its main window (message boxes, reports) that are shown.
other_windows() {
    local id
    for id in $(xwininfo -root -tree | grep -F "(\"$class\" " | grep -vE ' 115x96\+' |
        sed -nE 's/^ *(0x[0-9a-f]+) .*/\1/p'); do
        if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then echo "$id"; fi
    done
}
title_of() { xprop -id "$1" -notype _NET_WM_NAME | sed -E 's/^[^"]*"(.*)"$/\1/'; }
not_shown() { ! xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# Closes window $1 as the user would: Return, which presses a message box's one button, and
# the window manager's close request in turn, until it has gone. Qt's message box often lets
# the close request go unanswered; a window with no default button may not take Return.
close_window() {
    local i
    for i in $(seq 20); do
        if ((i % 2)); then
            "$xdotool" key --window "$1" Return 2>/dev/null || true
        else
            "$xwindow" close "$1" 2>/dev/null || true
        fi
        retry 10 not_shown "$1" && return 0
    done
    fail "the window \"$(title_of "$1")\" did not close"
}

# With KELMO_DROP_SCREENSHOTS naming a folder, the screen after each drop is saved there.
screenshot() {
    [[ -z ${KELMO_DROP_SCREENSHOTS:-} ]] ||
        "$dragsource" --grab "$KELMO_DROP_SCREENSHOTS/$1.png" || fail "no screenshot $1"
}

"$kelmo" & program=$!
pids+=("$program")
main=$(wait_for_window 115x96 "$program") || fail "the main window did not appear"

# Two files: both patched, and the source hears that the drop was taken as a copy.
rc=0
drag_files_onto "$main" "file://$files/a.avi" "file://$files/b.avi" || rc=$?
[[ $rc -eq 0 && $drag_result == "dropped copy" ]] ||
    fail "the drop of two files was not taken: exit $rc, \"$drag_result\""
retry 300 all_patched "$files/a.avi" "$files/b.avi" ||
    fail "the dropped files were not patched: $(codes "$files/a.avi"), $(codes "$files/b.avi")"
screenshot drop-two-files

# Let go over the bare desktop, the drag is refused and nothing is patched.
cp "$files/xvid.avi" "$files/c.avi"
rc=0
drag_accept_tenths=3 drag_files_to 300 200 "file://$files/c.avi" || rc=$?
[[ $rc -eq 1 && $drag_result == ignored ]] ||
    fail "a drop on the desktop was not refused: exit $rc, \"$drag_result\""
[[ $(codes "$files/c.avi") == XVID/XVID ]] || fail "the file of a refused drag was changed"

# One file named in Latin-1: the URI's escapes are decoded to the name's bytes, not through
# UTF-8 text, so the file is found and patched. Whatever windows the drop brings up are
# closed afterwards, as the user would.
before=$(other_windows)
came() { other_windows | grep -vxF -e "$before" || true; }
rc=0
drag_files_onto "$main" "file://$files/caf%E9.avi" || rc=$?
[[ $rc -eq 0 && $drag_result == "dropped copy" ]] ||
    fail "the drop of caf%E9.avi was not taken: exit $rc, \"$drag_result\""
answered() { patched "$latin1" || [[ -n $(came) ]]; }
retry 300 answered || fail "after the drop of caf%E9.avi the file was not patched and no box came"
sleep 0.5 # a box that follows the patch comes within this
windows=$(came)
screenshot drop-latin1-name
what="the file is $(patched "$latin1" && echo patched || echo "left as it was")"
for window in $windows; do what+=", a window \"$(title_of "$window")\" came"; done
patched "$latin1" || fail "the drop of caf%E9.avi: $what"
# A box is modal: it goes before the main window.
for window in $windows; do close_window "$window"; done

close_and_wait "$main" "$program" "the program"
echo "ok"
