#!/usr/bin/env bash
# Starts the real program on an X server of its own with files, as the desktop's Open With
# does, and checks: the files of a first start are patched; a second start with files hands
# them to the running window and ends with 0, leaving one window, and a folder handed over is
# walked; a forwarded batch of 50 files with 5 bad ones ends in exactly one results window and
# no message box; twenty starts at once leave one window and nineteen processes that end with
# 0; under an English locale the window's results window speaks English.
# Arguments: the kelmo executable, the kelmo-xwindow helper, Xvfb, xauth.
set -euo pipefail
# shellcheck source=XSession.sh
source "$(dirname "$0")/XSession.sh"
begin_session "$@"

# The files: DIVX ones, which the design values relabel DIVX/DX50, and ones tagged H264,
# which are refused with a warning.
files=$work/files
mkdir -p "$files"
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=5 -t 1 -c:v mpeg4 \
    -vtag DIVX "$files/good.avi"
# ffmpeg writes no H264 tag on MPEG-4 video: the tag goes in by hand, at the stream handler
# and the compression of the common layout that ffmpeg writes.
cp "$files/good.avi" "$files/bad.avi"
for offset in 112 188; do
    printf 'H264' | dd of="$files/bad.avi" bs=1 seek=$offset conv=notrunc 2>/dev/null
done
compression() { dd if="$1" bs=1 skip=188 count=4 2>/dev/null; }
patched() { [[ $(compression "$1") == DX50 ]]; }
all_patched() {
    local f
    for f in "$@"; do patched "$f" || return 1; done
}
# Names as old files have them, in Latin-1 rather than UTF-8: passed on byte for byte.
a=a$'\xe9'.avi
b=$files/b$'\xe9'.avi
cp "$files/good.avi" "$files/$a"
cp "$files/good.avi" "$b"
batch=()
for i in $(seq -w 1 50); do
    if ((10#$i % 10 == 0)); then
        cp "$files/bad.avi" "$files/batch-$i.avi"
    else
        cp "$files/good.avi" "$files/batch-$i.avi"
    fi
    batch+=("$files/batch-$i.avi")
done
good_ones=()
for f in "${batch[@]}"; do [[ $f == *0.avi ]] || good_ones+=("$f"); done

# No instance runs: the window comes up and patches its file. A relative name counts from
# the folder it was given in.
(cd "$files" && exec "$kelmo" "$a") & first=$!; pids+=("$first")
main=$(wait_for_window 115x96 "$first") || fail "the main window did not appear"
retry 300 patched "$files/$a" || fail "$a was not patched by the first start"

# With an instance: the second start hands its file over and ends with 0 at once.
rc=0; timeout 60 "$kelmo" "$b" || rc=$?
[[ $rc -eq 0 ]] || fail "the second start with a file ended with $rc"
retry 300 patched "$b" || fail "$b was not patched by the running window"
[[ $(count_windows 115x96) -eq 1 ]] || fail "more than one main window"

# A folder handed over is walked: the AVI file two levels down is patched.
mkdir -p "$files/folder/inner"
cp "$files/good.avi" "$files/folder/inner/deep.AVI"
rc=0; timeout 60 "$kelmo" "$files/folder" || rc=$?
[[ $rc -eq 0 ]] || fail "the second start with a folder ended with $rc"
retry 300 patched "$files/folder/inner/deep.AVI" || fail "the file in the folder was not patched"

# A forwarded batch of 50 files, 5 of them refused: one results window, no box.
rc=0; timeout 60 "$kelmo" "${batch[@]}" || rc=$?
[[ $rc -eq 0 ]] || fail "the second start with 50 files ended with $rc"
retry 600 all_patched "${good_ones[@]}" || fail "the 45 good files were not all patched"
report_shown() { xwininfo -root -tree | grep -q "\"$1\": (\"$class"; }
retry 300 report_shown "処理結果 - KELMO" || fail "no report after the batch"
sleep 1  # a second report or a box would come within this
reports=$(xwininfo -root -tree | grep -c '"処理結果 - KELMO": ("'"$class" || true)
[[ $reports -eq 1 ]] || fail "$reports reports after one batch"
boxes=$(xwininfo -root -tree | grep -cE '"(警告|エラー|KELMO)": \("'"$class"'".*[0-9]+x[0-9]+\+' || true)
[[ $boxes -eq 1 ]] || fail "message boxes were shown beside the report (windows: $boxes)"
for f in "${batch[@]}"; do
    [[ $f == *0.avi ]] || continue
    [[ $(compression "$f") == H264 ]] || fail "$f was changed"
done
# The results window goes first, as the user would close it.
close_report() {
    local report
    report=$(xwininfo -root -tree | sed -nE "s/^ *(0x[0-9a-f]+) \"$1\": .*/\1/p" | head -n 1)
    report_gone() { ! report_shown "$1"; }
    for _ in $(seq 20); do
        "$xwindow" close "$report" 2>/dev/null || true
        retry 10 report_gone "$1" && return 0
    done
    fail "the report did not close"
}
close_report "処理結果 - KELMO"
close_and_wait "$main" "$first" "the first instance"

# Under an English locale the window speaks English: its results window is "Results - KELMO".
cp "$files/good.avi" "$files/english-good.avi"
cp "$files/bad.avi" "$files/english-bad.avi"
LANG=C.UTF-8 "$kelmo" "$files/english-good.avi" "$files/english-bad.avi" & english=$!
pids+=("$english")
main=$(wait_for_window 115x96 "$english") || fail "the English window did not appear"
retry 300 report_shown "Results - KELMO" || fail "no English report"
close_report "Results - KELMO"
close_and_wait "$main" "$english" "the English instance"

# Twenty starts at once: one window, nineteen ends with 0.
starters=()
for _ in $(seq 20); do
    "$kelmo" & starters+=($!); pids+=("${starters[-1]}")
done
ended_ok=0
running=()
for p in "${starters[@]}"; do
    if retry 300 ended "$p"; then
        rc=0; wait "$p" || rc=$?
        [[ $rc -eq 0 ]] || fail "a start among twenty ended with $rc"
        ended_ok=$((ended_ok + 1))
    else
        running+=("$p")
    fi
done
[[ ${#running[@]} -eq 1 && $ended_ok -eq 19 ]] ||
    fail "${#running[@]} of twenty starts kept running, $ended_ok ended"
window=$(wait_for_window 115x96 "${running[0]}") || fail "the one instance has no window"
[[ $(count_windows 115x96) -eq 1 ]] || fail "more than one window after twenty starts"
close_and_wait "$window" "${running[0]}" "the one instance of twenty"
echo "ok"
