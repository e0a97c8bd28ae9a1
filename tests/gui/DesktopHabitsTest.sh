#!/usr/bin/env bash
# Starts the real program under a window manager (openbox) on a 1280x800 X server of its own
# and checks two desktop habits: a position stored off every screen (a monitor since
# unplugged) comes back with the whole window on the screen, and that place is what closing
# stores; a second start without files brings the minimised window back and ends with 0.
# Arguments: the kelmo executable, the kelmo-xwindow helper, Xvfb, xauth, openbox, xdotool.
set -euo pipefail
openbox=$5
xdotool=$6
screen_size=1280x800

# shellcheck source=XSession.sh
source "$(dirname "$0")/XSession.sh"
begin_session "$@"
start_window_manager "$openbox"

# Whether the frame of the shown window $1 lies wholly on the 1280x800 screen.
on_screen() {
    local left top right bottom
    read -r left top right bottom < <(frame_rect "$1") || return 1
    ((left >= 0 && top >= 0 && right <= 1280 && bottom <= 800))
}

# A position stored on a monitor that is gone: far beyond the bottom-right corner.
ini=$XDG_CONFIG_HOME/Brindlecraft/$class.ini
section=$(id -un 2>/dev/null || echo "$class")
mkdir -p "$(dirname "$ini")"
printf '[%s]\nFusenFormTop=2000\nFusenFormLeft=3000\n' "$section" >"$ini"

"$kelmo" & program=$!
pids=("$program")
main=$(wait_for_window 115x96 "$program") || fail "the main window did not appear"
retry 50 on_screen "$main" ||
    fail "the window is not wholly on the 1280x800 screen: $(frame_rect "$main" || echo '(not shown)')"
read -r left top _ < <(frame_rect "$main")

# Minimised, then a second start without files: it ends with 0 and the window is back.
iconic() {
    xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state: Iconic' &&
        ! xwininfo -id "$1" | grep -q 'Map State: IsViewable'
}
restored() {
    xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state: Normal' &&
        xwininfo -id "$1" | grep -q 'Map State: IsViewable' &&
        ! xprop -id "$1" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN
}
for _ in $(seq 20); do
    "$xdotool" windowminimize "$main" 2>/dev/null || true
    retry 10 iconic "$main" && break
done
iconic "$main" || fail "the window could not be minimised"
rc=0; timeout 60 "$kelmo" || rc=$?
[[ $rc -eq 0 ]] || fail "the second start without files ended with $rc"
retry 100 restored "$main" || fail "the window is still minimised after a second start: $(
    xprop -id "$main" WM_STATE _NET_WM_STATE; xwininfo -id "$main" | grep 'Map State')"
[[ $(count_windows 115x96) -eq 1 ]] || fail "more than one main window"
kill -0 "$program" || fail "the first instance ended"

# Closed, it stores where its frame stood: on the screen.
close_and_wait "$main" "$program" "the program"
pids=()
grep -qx "FusenFormLeft=$left" "$ini" && grep -qx "FusenFormTop=$top" "$ini" ||
    fail "the stored position is not the frame's place $left,$top: $(cat "$ini")"
echo "ok"
