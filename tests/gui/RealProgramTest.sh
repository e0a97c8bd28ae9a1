#!/usr/bin/env bash
# Starts the real program on an X server of its own and checks the single-instance guard,
# closing, the stored position and the start after a kill -9.
# Arguments: the kelmo executable, the kelmo-xwindow helper, Xvfb, xauth.
set -euo pipefail
# shellcheck source=XSession.sh
source "$(dirname "$0")/XSession.sh"
begin_session "$@"

# The id of the mapped main window of the program started as $1 (its X class is the file
# name), waiting up to 30 s for it to appear; giving up early when its process $2 has ended.
window_of() {
    local id
    for _ in $(seq 300); do
        kill -0 "$2" 2>/dev/null || return 1
        id=$(xwininfo -root -tree | awk -v class="(\"$1\"" \
            '$2 == "\"KELMO\":" && $3 == class && $5 ~ /^115x96/ { print $1; exit }')
        if [[ -n $id ]] && xwininfo -id "$id" | grep -q 'Map State: IsViewable'; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

ini_files() { find "$XDG_CONFIG_HOME" "$HOME" -name '*.ini' 2>/dev/null; }

# What the display looked like, for a failure that depends on the machine's state.
display_state() {
    echo "DISPLAY=$DISPLAY; server $server $(kill -0 "$server" 2>/dev/null && echo runs || echo "has ended")" >&2
    ls -la /tmp/.X11-unix/ >&2 2>&1 || true
    ps -eo pid,args | grep '[X]vfb' >&2 || true
    xwininfo -root 2>&1 | head -3 >&2 || true
    cat "$work/xvfb.log" >&2
}

# Starts executable $1 (its X class is its file name) and sets started and started_window
# to its process and its main window. A start that could not reach the display at all is
# tried again (twice at most) after the display's state has been logged; any other end
# before the window appeared fails the test.
starts=0
start_program() {
    local class attempt log
    class=$(basename "$1")
    for attempt in 1 2 3; do
        starts=$((starts + 1))
        log=$work/start$starts.err
        "$1" 2> >(tee "$log" >&2) & started=$!; pids+=("$started")
        if started_window=$(window_of "$class" "$started"); then
            return 0
        fi
        display_state
        kill -0 "$started" 2>/dev/null && fail "the window of $class did not appear"
        sleep 0.5  # for tee to write the last of what the program said
        grep -q 'could not connect to display' "$log" || fail "$class ended before its window appeared"
        [[ $attempt -lt 3 ]] || fail "$class could not start on the display"
        echo "start $attempt of $class could not reach the display; trying again" >&2
        sleep 1
    done
}

# First instance: the window appears.
start_program "$kelmo"
first=$started first_window=$started_window

# A second start of the same file name ends at once with 0 and touches no settings.
rc=0; timeout 60 "$kelmo" || rc=$?
[[ $rc -eq 0 ]] || fail "second start ended with $rc"
kill -0 "$first" || fail "the first instance ended"
[[ -z $(ini_files) ]] || fail "something wrote settings before any window closed"

# A copy under another name runs beside it.
cp "$kelmo" "$work/kelmo-copy"
start_program "$work/kelmo-copy"
copy=$started copy_window=$started_window
close_and_wait "$copy_window" "$copy" "the copy"
kill -0 "$first" || fail "the first instance ended with the copy"

# Move the first window, close it: it ends with 0 and its position is in the INI file.
# Asked again until it sticks: the program may still be placing its new window itself.
at_50_40() { xwininfo -id "$first_window" | grep -q 'Absolute upper-left X:  50'; }
for _ in $(seq 50); do
    "$xwindow" move "$first_window" 50 40
    sleep 0.2
    at_50_40 && break
done
at_50_40 || fail "the window could not be moved"
sleep 0.5
close_and_wait "$first_window" "$first" "the first instance"
ini=$(ini_files | head -n 1)
[[ -n $ini ]] || fail "no INI file after closing"
grep -q '^FusenFormLeft=50' "$ini" || fail "left position not stored: $(cat "$ini")"
grep -q '^FusenFormTop=40' "$ini" || fail "top position not stored: $(cat "$ini")"

# The next start comes back there; after a kill -9 a new start runs.
start_program "$kelmo"
again=$started again_window=$started_window
xwininfo -id "$again_window" | grep -q 'Absolute upper-left X:  50' || fail "position not restored"
kill -9 "$again"
wait "$again" 2>/dev/null || true
start_program "$kelmo"
last=$started last_window=$started_window
close_and_wait "$last_window" "$last" "the start after kill -9"
echo "ok"
