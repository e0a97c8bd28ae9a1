#!/usr/bin/env bash
# Measures kelmo-cli in a release build and prints a table:
#  1. files per second over 10,000 small AVI files, against a floor program that makes only
#     the system calls an in-place patch needs (open, read, write, close), with the journal
#     (kelmo-cli's default) and without it (--no-journal): medians of 7 rounds;
#  2. relabelling one AVI file of about 500 MB against ffmpeg's stream copy with a new tag
#     (whole processes, file in the page cache), and the same patch on a 4 KB file;
#  3. the same patch on a 4 GiB sparse file whose video stream comes after a 1 MB audio
#     stream list (a file of any size or layout costs the same);
#  4. peak memory (max RSS) of the 10,000-file run;
#  5. a 1,000-file drop on the window (offscreen, timed in process) against kelmo-cli;
#  6. the window program's cold start against a bare Qt window's (under Xvfb);
#  7. the undo of a 50,000-file batch against the patch of the same files (a batch of
#     100,000 needs more room in the journal than it has).
# kelmo-cli leaves a file that already holds the codes alone, so successive runs alternate
# between two codes: every run writes, as the floor program does.
# Usage: bench/run.sh [WORKDIR]   (default: a temporary folder, removed at the end)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

cmake --preset release >/dev/null
# The benchmark programs and kelmo-make-avi are left out of a plain build: named here.
cmake --build --preset release -j "$(nproc)" --target kelmo-cli kelmo-bench-floor \
    kelmo-bench-gui-batch kelmo-bench-bare-window kelmo kelmo-make-avi >/dev/null
cli=$root/build/release/src/cli/kelmo-cli
floor=$root/build/release/bench/kelmo-bench-floor
gui_batch=$root/build/release/bench/kelmo-bench-gui-batch
bare_window=$root/build/release/bench/kelmo-bench-bare-window
kelmo=$root/build/release/src/gui/kelmo
make_avi=$root/build/release/tests/support/kelmo-make-avi

work=${1:-$(mktemp -d)}
[[ $# -ge 1 ]] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work"
cd "$work"
# kelmo-cli journals every change: here, not in the user's own state folder.
export XDG_STATE_HOME=$work/state

# Timings read bash's own clock ($EPOCHREALTIME): no process is started to read it, so the
# figures hold only the command measured.
# best_of N CMD...: the shortest wall time of N runs, in seconds, left in $best. Not run in a
# command substitution: next_code's turn must carry over from one call to the next, or a run
# would find its code already written and write nothing.
# less_than T BEST: true when the time T is less than BEST, or BEST is empty.
less_than() { awk -v t="$1" -v b="$2" 'BEGIN { exit !(b == "" || t < b) }'; }
best_of() {
    local n=$1 t0 t1 t
    shift
    best=
    for ((i = 0; i < n; i++)); do
        t0=$EPOCHREALTIME
        "$@" >/dev/null 2>&1 || true
        t1=$EPOCHREALTIME
        t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
        if less_than "$t" "$best"; then best=$t; fi
    done
}
# next_code: the code kelmo-cli is to write next, left in $code: DX50 and XVID in turn, so
# that every run writes.
turn=0
next_code() {
    local codes=(DX50 XVID)
    turn=$((1 - turn))
    code=${codes[$turn]}
}
# relabel CODE-OPTION FILES...: kelmo-cli writing the next code. Only for a few files: handed
# 10,000 arguments, a bash function costs bash itself 5 to 10 ms here, which the floor program,
# called straight, would not; the runs over many files call kelmo-cli straight too.
relabel() {
    local option=$1
    shift
    next_code
    "$cli" --defaults -q "$option" "$code" "$@"
}
# median: the median of the numbers on standard input, one a line.
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# median_of N CMD...: the median wall time of N runs, in seconds.
median_of() {
    local n=$1 t0 t1
    shift
    for ((i = 0; i < n; i++)); do
        t0=$EPOCHREALTIME
        "$@" >/dev/null 2>&1 || true
        t1=$EPOCHREALTIME
        awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }'
    done | median
}

echo "preparing files in $work ..." >&2
if [[ ! -f small.avi ]]; then
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=5 -t 1 -c:v mpeg4 -vtag DIVX small.avi
fi
if [[ ! -d many ]]; then
    mkdir many
    for i in $(seq -w 1 10000); do cp small.avi "many/$i.avi"; done
fi
if [[ ! -f big.avi ]]; then
    # Noise does not compress: about 500 MB of MPEG-4 in a few hundred frames.
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=25" -t 14 \
        -vf "noise=alls=100:allf=t" -c:v mpeg4 -q:v 1 -vtag DIVX big.avi
fi
head -c 4096 small.avi >tiny.avi
if [[ ! -f sparse.avi ]]; then
    "$make_avi" sparse sparse.avi
fi
if [[ ! -d huge ]]; then
    # tee writes one input into many files: 50,000 copies without 50,000 processes.
    mkdir huge
    for ((k = 0; k < 100; k++)); do
        names=()
        for ((i = 0; i < 500; i++)); do names+=("huge/$k-$i.avi"); done
        tee "${names[@]}" <small.avi >/dev/null
    done
fi
files=(many/*.avi)
cat big.avi >/dev/null  # into the page cache
# The files made are written to the disk before any run is timed: a run that syncs (the
# journal's) would otherwise wait for the writing back of hundreds of megabytes it did not make.
sync
# Each run starts with an empty journal, as on first use, whatever an earlier run in the same
# WORKDIR left.
rm -rf "$XDG_STATE_HOME"

# 1. throughput over many files, and 3. peak memory of that run
# Rounds of three runs, the floor's and kelmo-cli's with and without the journal, one after
# the other, and the median of each: the three meet the same state of the machine (the host's
# other work, the page cache, the writing back of earlier runs), which on a virtual machine
# moves any one run by a fifth or more. The journal starts empty again every few rounds, as
# the first use's does, instead of growing by 2.5 MB a round. From a known code, so that the
# first timed run writes too.
"$cli" --defaults -q --no-journal --mpeg4-used DX50 "${files[@]}" >/dev/null
turn=0
floor_runs=() journaled_runs=() unjournaled_runs=()
for round in 1 2 3 4 5 6 7; do
    best_of 1 "$floor" "${files[@]}"
    floor_runs+=("$best")
    next_code
    best_of 1 "$cli" --defaults -q --mpeg4-used "$code" "${files[@]}"
    journaled_runs+=("$best")
    next_code
    best_of 1 "$cli" --defaults -q --no-journal --mpeg4-used "$code" "${files[@]}"
    unjournaled_runs+=("$best")
    if ((round % 3 == 0)); then rm -rf "$XDG_STATE_HOME"; fi
done
floor_many=$(printf '%s\n' "${floor_runs[@]}" | median)
cli_many=$(printf '%s\n' "${journaled_runs[@]}" | median)
cli_many_unjournaled=$(printf '%s\n' "${unjournaled_runs[@]}" | median)
rss_kb=$(/usr/bin/time -v "$cli" --defaults -q "${files[@]}" 2>&1 >/dev/null |
    awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}')

# 5. the window's handling of a 1,000-file drop against kelmo-cli on the same files; both
# journal, and both alternate the code (the window's design values write DX50, so the files
# are first set to XVID by kelmo-cli, untimed).
drop=("${files[@]:0:1000}")
gui_ms=
for _ in 1 2 3; do
    "$cli" --defaults -q --mpeg4-used XVID "${drop[@]}"
    t=$(XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen "$gui_batch" "${drop[@]}")
    if less_than "$t" "$gui_ms"; then gui_ms=$t; fi
done
turn=0  # the window left DX50: XVID first
cli_1000=
for _ in 1 2 3; do
    next_code
    best_of 1 "$cli" --defaults -q --mpeg4-used "$code" "${drop[@]}"
    if less_than "$best" "$cli_1000"; then cli_1000=$best; fi
done

# 7. the undo of a 50,000-file batch against its patch; each undo puts the files back for
# the next patch, so both write every file. Best of 2 pairs.
huge_patch=
huge_undo=
for _ in 1 2; do
    best_of 1 "$cli" --defaults -q -r huge
    t=$best
    if less_than "$t" "$huge_patch"; then huge_patch=$t; fi
    best_of 1 "$cli" -q --undo
    t=$best
    if less_than "$t" "$huge_undo"; then huge_undo=$t; fi
done

# 6. cold start of the window program against a bare Qt window: from the start of the
# process until its window is shown, on an X server of this run's own (median of 7).
cold_start() {
    local class=$1 t0 t1
    shift
    t0=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 &
    local pid=$!
    until xwininfo -root -tree 2>/dev/null | grep -qE "\(\"$class\" \"[^\"]*\"\) +115x96\+"; do
        sleep 0.005
    done
    t1=$EPOCHREALTIME
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || true
    awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }'
}
median_cold_start() {
    for _ in 1 2 3 4 5 6 7; do cold_start "$@"; done | median
}
(
    class=kelmo
    # XSession.sh sets `work` to a private folder of its own, and kills the server and removes
    # that folder when this subshell ends.
    bench_work=$work
    # shellcheck source=../tests/gui/XSession.sh
    source "$root/tests/gui/XSession.sh"
    start_x_server "$(command -v Xvfb)" "$(command -v xauth)"
    unset QT_QPA_PLATFORM
    export XDG_CONFIG_HOME=$bench_work/config XDG_RUNTIME_DIR=$bench_work/run
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    echo "$(median_cold_start kelmo-bench-bare-window "$bare_window") $(median_cold_start kelmo "$kelmo")" >"$bench_work/cold-start"
)
read -r bare_start kelmo_start <"$work/cold-start"

# 2. one big file against ffmpeg, and the same patch on a tiny file
cli_big=$(median_of 21 relabel --mpeg4-used big.avi)
cli_tiny=$(median_of 21 relabel --mpeg4-used tiny.avi)
cli_sparse=$(median_of 21 relabel --xvid-used sparse.avi)
floor_big=$(median_of 21 "$floor" big.avi)
best_of 3 ffmpeg -nostdin -v error -y -i big.avi -c copy -vtag DX50 copy.avi
ffmpeg_big=$best
rm -f copy.avi

big_mb=$(($(stat -c %s big.avi) / 1000000))
awk -v hp="$huge_patch" -v hu="$huge_undo" -v bs="$bare_start" -v ks="$kelmo_start" -v gm="$gui_ms" -v c1="$cli_1000" -v n=10000 -v c="$cli_many" -v cs="$cli_sparse" -v cu="$cli_many_unjournaled" -v f="$floor_many" -v cb="$cli_big" -v ct="$cli_tiny" \
    -v fb="$ffmpeg_big" -v flb="$floor_big" -v rss="$rss_kb" -v mb="$big_mb" 'BEGIN {
    printf "| measure | kelmo-cli | reference | ratio | target |\n"
    printf "|---|---|---|---|---|\n"
    printf "| 10,000 small files, files/s (median of 7) | %.0f | floor %.0f | %.2f of the floor | >= 1.0 |\n", n / c, n / f, f / c
    printf "| the same without the journal, files/s | %.0f | floor %.0f | %.2f of the floor | |\n", n / cu, n / f, f / cu
    printf "| relabel one %d MB file, ms | %.2f | ffmpeg -c copy %.0f | %.0fx faster | >= 300x |\n", mb, cb * 1000, fb * 1000, fb / cb
    printf "| the floor program on that file, ms | | %.2f | %.0fx faster than ffmpeg | |\n", flb * 1000, fb / flb
    printf "| same patch on a 4 KB file, ms | %.2f | %d MB file %.2f | %.2f | about 1 |\n", ct * 1000, mb, cb * 1000, cb / ct
    printf "| 4 GiB sparse file, video after a 1 MB audio list, ms | %.2f | 4 KB file %.2f | %.2f | about 1 |\n", cs * 1000, ct * 1000, cs / ct
    printf "| a 1,000-file drop on the window, ms | %.0f | kelmo-cli %.0f | %.2fx kelmo-cli time | <= 2x |\n", gm, c1 * 1000, gm / (c1 * 1000)
    printf "| cold start of the window, ms | %.0f | bare Qt window %.0f | %.2fx | <= 1.5x |\n", ks * 1000, bs * 1000, ks / bs
    printf "| max RSS of the 10,000-file run | %.1f MB | | | < 10 MB |\n", rss / 1024
    printf "| undo of 50,000 files, s | %.2f | their patch %.2f | %.2fx the patch | < 3x |\n", hu, hp, hu / hp
}'
