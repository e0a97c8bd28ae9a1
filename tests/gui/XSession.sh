# Sourced by the tests that start the real program on an X server of their own: the server,
# the window manager and the waits they all need. The sourcing script calls begin_session
# with its arguments and adds the processes it starts to `pids`; when it ends, whatever of
# them still runs, the window manager and the server are killed and the private folder
# `work` goes.

work=$(mktemp -d)
pids=()
server=
wm=
end_session() {
    for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
    [[ -z $wm ]] || kill "$wm" 2>/dev/null || true
    [[ -z $server ]] || kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap end_session EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# The arguments every such test is given: the kelmo executable, the kelmo-xwindow helper,
# Xvfb and xauth. Sets `kelmo`, `xwindow` and `class` (the program's X class, its file name)
# and starts the session on an X server of its own.
begin_session() {
    kelmo=$1
    xwindow=$2
    class=$(basename "$kelmo")
    prepare_session
    start_x_server "$3" "$4"
}

# As begin_session, for a test that drags files under a window manager: its arguments go on
# with openbox, xdotool and the kelmo-dragsource helper, set as `openbox`, `xdotool` and
# `dragsource`, and openbox takes the screen.
begin_drag_session() {
    openbox=$5
    xdotool=$6
    dragsource=$7
    begin_session "$@"
    start_window_manager "$openbox"
}

# A home, settings, state and runtime folder of the test's own, and the real X display.
prepare_session() {
    export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
    export XDG_STATE_HOME=$work/state
    mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    unset QT_QPA_PLATFORM
    # libxkbcommon-x11 hands strndup a buffer without a terminating zero, which strict string
    # checks report on every start on X; everything else stays checked.
    if [[ -n ${ASAN_OPTIONS:-} ]]; then
        export ASAN_OPTIONS=${ASAN_OPTIONS//strict_string_checks=1/strict_string_checks=0}
    fi
}

# Up to $1 tenths of a second until the command after it succeeds.
retry() {
    local tenths=$1
    shift
    for _ in $(seq "$tenths"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

ended() { ! kill -0 "$1" 2>/dev/null; }

# A one-second MPEG-4 AVI file $1 made by ffmpeg with the tag $2 (XVID, DIVX), and the codes
# of such a file: the stream handler and the compression at their places in the layout ffmpeg
# writes (ffprobe would name an XVID handler's stream XVID whatever its compression says).
make_avi() {
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=5 -t 1 -c:v mpeg4 \
        -vtag "$2" "$1" || fail "ffmpeg could not make $1"
    [[ $(codes "$1") == "$2/$2" ]] || fail "ffmpeg did not write $2/$2 where the tests read: $(codes "$1")"
}
four_at() { dd if="$1" bs=1 skip="$2" count=4 2>/dev/null; }
codes() { echo "$(four_at "$1" 112)/$(four_at "$1" 188)"; }

# Starts Xvfb ($1) with the authority tool $2 and sets DISPLAY, XAUTHORITY and `server`. The
# screen is 640x480 unless `screen_size` says otherwise ("1280x800").
# -displayfd lets the server itself take a display number no other server holds (a number
# picked beforehand can be taken by another server in the meantime), and it writes the
# number there once it takes connections. -noreset keeps the server as it is when its last
# client leaves: a reset between two of our programs can refuse the next one. The server
# takes every cookie in its authority file whatever display the entry names, so the cookie
# goes in under :0 before the number is known; the clients look it up under the real
# number, added once the server has told it.
start_x_server() {
    local xvfb=$1 xauth=$2 cookie
    export XAUTHORITY=$work/xauthority
    cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    touch "$XAUTHORITY"
    "$xauth" -q -f "$XAUTHORITY" add :0 . "$cookie"
    "$xvfb" -displayfd 3 -nolisten tcp -noreset -auth "$XAUTHORITY" -screen 0 "${screen_size:-640x480}x24" \
        3>"$work/display" 2>"$work/xvfb.log" &
    server=$!
    for _ in $(seq 300); do
        [[ -s $work/display ]] && break
        kill -0 "$server" 2>/dev/null || break
        sleep 0.1
    done
    [[ -s $work/display ]] || { cat "$work/xvfb.log" >&2; fail "the X server did not start"; }
    export DISPLAY=:$(tr -d '\n' <"$work/display")
    "$xauth" -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"
    xwininfo -root >/dev/null || fail "the display $DISPLAY does not answer"
}

# Starts openbox ($1) and sets `wm`. The window manager frames every window (a title bar 20
# pixels high in its own theme): only then do a window's outer and inner corners differ. It
# has taken the screen once it has named itself on the root window.
start_window_manager() {
    "$1" --sm-disable >"$work/openbox.log" 2>&1 &
    wm=$!
    wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
    retry 300 wm_ready || { cat "$work/openbox.log" >&2; fail "openbox did not take the screen"; }
}

# The id of the program's window whose inner size is $1 (the main window is 115x96, the
# settings dialog 394x235), when it is shown; of another program when its X class is $2.
shown_window() {
    local id
    id=$(xwininfo -root -tree |
        sed -nE "s/^ *(0x[0-9a-f]+) .*\(\"${2:-$class}\" \"[^\"]*\"\) +$1\+.*/\1/p" | head -n 1)
    [[ -n $id ]] && xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$id"
}

# As shown_window, waiting up to 30 s; giving up early when the program ($2) has ended. $3 is
# the X class when the window is another program's.
wait_for_window() {
    for _ in $(seq 300); do
        kill -0 "$2" 2>/dev/null || return 1
        shown_window "$1" "${3:-$class}" && return 0
        sleep 0.1
    done
    return 1
}

# The outer rectangle "LEFT TOP RIGHT BOTTOM" (right and bottom exclusive) of the shown window
# $1: its inner area widened by the frame extents the window manager puts in
# _NET_FRAME_EXTENTS (left, right, top, bottom). Fails while it is not shown or not framed.
frame_rect() {
    local info extents x y w h
    info=$(xwininfo -id "$1" 2>/dev/null) || return 1
    grep -q 'Map State: IsViewable' <<<"$info" || return 1
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null) || return 1
    [[ $extents =~ =\ ([0-9]+),\ ([0-9]+),\ ([0-9]+),\ ([0-9]+) ]] || return 1
    x=$(awk '/Absolute upper-left X:/ { print $4 }' <<<"$info")
    y=$(awk '/Absolute upper-left Y:/ { print $4 }' <<<"$info")
    w=$(awk '/Width:/ { print $2 }' <<<"$info")
    h=$(awk '/Height:/ { print $2 }' <<<"$info")
    echo "$((x - BASH_REMATCH[1])) $((y - BASH_REMATCH[3]))" \
        "$((x + w + BASH_REMATCH[2])) $((y + h + BASH_REMATCH[4]))"
}

# How many windows of the program are shown with inner size $1.
count_windows() {
    xwininfo -root -tree | grep -cE "\(\"$class\" \"[^\"]*\"\) +$1\+" || true
}

# Closes window $1 of process $2 as the user would, with the kelmo-xwindow helper in
# `xwindow` (repeated while the window may not yet take the request), and checks the process
# ends with 0.
close_and_wait() {
    local rc=0
    for _ in $(seq 120); do
        kill -0 "$2" 2>/dev/null || break
        "$xwindow" close "$1" 2>/dev/null || true
        retry 5 ended "$2" && break
    done
    wait "$2" || rc=$?
    [[ $rc -eq 0 ]] || fail "$3 ended with exit code $rc"
}

# Drag and drop as the user does it, from another program: the kelmo-dragsource helper (its
# path in `dragsource`) offers the files and xdotool (its path in `xdotool`) works the pointer
# under a window manager. The drag protocol speaks only while the pointer moves: the target
# hears of the drag on the first motion over it and answers each one, and the source drops
# on release only when the last answer it has taken was yes. So the pointer goes over in
# steps, and stays moving on the target until the source has the answer.

# The centre "X Y" of window $1 on the screen.
window_centre() {
    xwininfo -id "$1" 2>/dev/null | awk '
        /Absolute upper-left X:/ { x = $4 }
        /Absolute upper-left Y:/ { y = $4 }
        /^ *Width:/ { w = $2 }
        /^ *Height:/ { h = $2 }
        END { if (w == "") exit 1; print int(x + w / 2), int(y + h / 2) }'
}

# Drags the URIs $2... onto the centre of window $1. Returns the drag source's exit status:
# 0 when the target took the drop, 1 when nothing did; its last line ("dropped copy",
# "ignored") is left in `drag_result`.
drag_files_onto() {
    local at
    at=$(window_centre "$1") || fail "window $1 is not there to drop on"
    shift
    # shellcheck disable=SC2086  # "X Y", two arguments
    drag_files_to $at "$@"
}

# How long, in tenths of a second, the pointer keeps moving on the target before it is
# released without the target's yes: long enough for a target that is slow to answer.
drag_accept_tenths=150

# As drag_files_onto, dropping at X $1, Y $2 of the screen.
drag_files_to() {
    local x=$1 y=$2 out source window centre sx sy i rc=0
    shift 2
    drag_count=$((${drag_count:-0} + 1))
    out=$work/drag$drag_count.out
    "$dragsource" "$@" >"$out" & source=$!
    pids+=("$source")
    window=$(wait_for_window 120x80 "$source" "$(basename "$dragsource")") ||
        fail "the drag source's window did not appear: $(cat "$out")"
    # The press may come before the new window takes input, or where the window manager has
    # not yet put it: pressed again (after a release) until the drag has begun. A press
    # taken only after its release starts a drag that the release ends at once.
    dragging() { grep -qx dragging "$out"; }
    for _ in $(seq 10); do
        "$xdotool" mousemove --window "$window" 60 40 mousedown 1
        retry 30 dragging && break
        "$xdotool" mouseup 1
        ! dragging || fail "the drag source took the press after its release: $(cat "$out")"
        ended "$source" && fail "the drag source ended before its drag began: $(cat "$out")"
    done
    dragging || fail "no drag began on the drag source's window"
    centre=$(window_centre "$window") || fail "the drag source's window went"
    read -r sx sy <<<"$centre"
    for i in 1 2 3 4; do
        "$xdotool" mousemove $((sx + (x - sx) * i / 4)) $((sy + (y - sy) * i / 4))
        sleep 0.05
    done
    taken() { [[ $(grep '^action ' "$out" | tail -n 1) == 'action copy' ]]; }
    for i in $(seq "$drag_accept_tenths"); do
        taken && break
        "$xdotool" mousemove $((x + i % 2)) "$y"
        sleep 0.1
    done
    "$xdotool" mouseup 1
    # The source waits for the target to have read the list; it gives up by itself after 20 s.
    retry 300 ended "$source" || fail "the drag source did not end: $(cat "$out")"
    wait "$source" || rc=$?
    drag_result=$(tail -n 1 "$out")
    return "$rc"
}
