#!/usr/bin/env bash
# Starts the real program under a window manager (openbox) on an X server of its own and
# checks that both windows come back with their frames exactly where the settings file puts
# them, start after start, and that their titles are exactly their own.
# Arguments: the kelmo executable, the kelmo-xwindow helper, Xvfb, xauth, openbox, xdotool.
set -euo pipefail
openbox=$5
xdotool=$6

# shellcheck source=XSession.sh
source "$(dirname "$0")/XSession.sh"
begin_session "$@"
start_window_manager "$openbox"

# The outer top-left corner "X,Y" of the shown window $1 (frame_rect in XSession.sh). Fails
# while the window is not shown or not framed yet.
frame_corner() {
    local left top rest
    read -r left top rest < <(frame_rect "$1") && [[ -n $rest ]] || return 1
    echo "$left,$top"
}

# Checks that window $1's frame stands at $2 ("X,Y"). The window manager may still be placing
# a window that has just appeared, so the corner is read again for up to 5 s.
frame_at() { [[ $(frame_corner "$1") == "$2" ]]; }
expect_frame_at() {
    retry 50 frame_at "$1" "$2" ||
        fail "$3: the frame stands at $(frame_corner "$1" || echo '(not shown)'), not at $2"
}

# The window's title exactly as the window system has it.
expect_title() {
    local title
    title=$(xprop -id "$1" -notype _NET_WM_NAME)
    [[ $title == "_NET_WM_NAME = \"$2\"" ]] || fail "the title is not \"$2\": $title"
}

# Opens the settings dialog from the main window's pop-up menu (right click, then the
# options item's key) and sets dialog to its window. The first click may come before the
# window takes input, so the whole is tried again after Esc has closed any menu left open.
open_settings() {
    for _ in $(seq 20); do
        "$xdotool" key Escape mousemove --window "$1" 50 85 click 3 sleep 0.3 key o
        dialog=$(retry 10 shown_window 394x235) && return 0
        kill -0 "$2" 2>/dev/null || fail "the program ended while its menu was used"
    done
    fail "the settings dialog did not open"
}

not_shown() { ! xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# Presses key $2 in the dialog $1, Return for OK (which stores the position) or Escape for
# Cancel (which does not), and waits for the dialog to hide.
press() {
    for _ in $(seq 20); do
        "$xdotool" key --window "$1" "$2"
        retry 10 not_shown "$1" && return 0
    done
    fail "the settings dialog stayed open after $2"
}

# Both windows' outer corners, written as settings files have always held them. The
# program's section is the user's name, or its file name where the user has none.
main_at=40,60
dialog_at=200,200
ini=$XDG_CONFIG_HOME/Brindlecraft/$class.ini
section=$(id -un 2>/dev/null || echo "$class")
mkdir -p "$(dirname "$ini")"
printf '[%s]\nFusenFormTop=%s\nFusenFormLeft=%s\nSetupFormTop=%s\nSetupFormLeft=%s\n' \
    "$section" "${main_at#*,}" "${main_at%,*}" "${dialog_at#*,}" "${dialog_at%,*}" >"$ini"

expect_stored() {
    local key
    for key in FusenFormLeft=${main_at%,*} FusenFormTop=${main_at#*,} \
        SetupFormLeft=${dialog_at%,*} SetupFormTop=${dialog_at#*,}; do
        grep -qx "$key" "$ini" || fail "$1: $key is no longer stored: $(cat "$ini")"
    done
}

away() {
    local at
    at=$(frame_corner "$1") && [[ $at != "$2" ]]
}

# Each round starts the program, shows the settings dialog, presses OK and quits; nothing
# may move. In the first round the dialog is also moved away and cancelled: shown again, it
# goes back to its stored place while its native window already exists.
for round in 1 2 3; do
    "$kelmo" & program=$!
    pids=("$program")  # until it has ended and been waited for
    main=$(wait_for_window 115x96 "$program") || fail "round $round: the main window did not appear"
    expect_frame_at "$main" "$main_at" "round $round, main window"
    expect_title "$main" "KELMO"
    open_settings "$main" "$program"
    expect_frame_at "$dialog" "$dialog_at" "round $round, settings dialog"
    expect_title "$dialog" "KELMO - Setup"
    if [[ $round -eq 1 ]]; then
        "$xdotool" windowmove "$dialog" 150 300
        retry 50 away "$dialog" "$dialog_at" || fail "the settings dialog could not be moved"
        press "$dialog" Escape
        open_settings "$main" "$program"
        expect_frame_at "$dialog" "$dialog_at" "round $round, settings dialog shown again"
    fi
    press "$dialog" Return
    expect_stored "round $round, after OK"
    close_and_wait "$main" "$program" "round $round"
    pids=()
    expect_stored "round $round, after quitting"
done
echo "ok"
