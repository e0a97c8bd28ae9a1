#!/usr/bin/env bash
# Starts the real program on Wayland, in a headless weston of its own, and checks what differs
# there: the compositor places every window itself and ignores where the program asks, so
# - a batch with problems opens no second window (it could land over the drop window): the
#   program makes one top-level surface only, and the second line offers the results;
# - a second start without files ends with 1 and says so when the window did not come
#   forward: a headless weston has no seat, so no window of it is ever activated;
# - the position stored before the start is still there afterwards.
# Arguments: the kelmo executable, weston.
set -euo pipefail
kelmo=$1
weston=$2

# shellcheck source=XSession.sh
source "$(dirname "$0")/XSession.sh"
prepare_session
unset DISPLAY
export QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=kelmo-test
class=$(basename "$kelmo")

"$weston" --backend=headless-backend.so --socket="$WAYLAND_DISPLAY" --idle-time=0 \
    --width=800 --height=600 >"$work/weston.log" 2>&1 &
server=$!
weston_ready() { [[ -S $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY ]]; }
retry 300 weston_ready || { cat "$work/weston.log" >&2; fail "weston did not start"; }

ini=$XDG_CONFIG_HOME/Brindlecraft/$class.ini
section=$(id -un 2>/dev/null || echo "$class")
mkdir -p "$(dirname "$ini")"
printf '[%s]\nFusenFormTop=40\nFusenFormLeft=60\n' "$section" >"$ini"

make_avi "$work/good.avi" DIVX
head -c 100 /dev/urandom >"$work/short.avi"
WAYLAND_DEBUG=client "$kelmo" "$work/good.avi" "$work/short.avi" 2>"$work/protocol.log" &
program=$!
pids+=("$program")
patched() { [[ $(codes "$work/good.avi") == DIVX/DX50 ]]; }
retry 300 patched || fail "the file given on the command line was not patched"

# The window answers once it has waited for activation, well after the batch has ended.
rc=0
"$kelmo" 2>"$work/second.err" || rc=$?
[[ $rc -eq 1 ]] || fail "a second start whose window did not come forward ended with $rc"
grep -qE 'did not let it bring its window to the front|前面に出させません' "$work/second.err" ||
    fail "the second start did not say why: $(cat "$work/second.err")"
kill -0 "$program" || fail "the program ended"

toplevels=$(grep -c 'get_toplevel(' "$work/protocol.log" || true)
[[ $toplevels -eq 1 ]] || fail "$toplevels top-level windows were made, not the main window alone"
grep -qx 'FusenFormTop=40' "$ini" && grep -qx 'FusenFormLeft=60' "$ini" ||
    fail "the stored position changed: $(cat "$ini")"
echo "ok"
