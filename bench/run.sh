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
#     100,000 needs more room in the journal than it has);
#  8. relabelling the HEVC track of one MP4 file of about 500 MB from hev1 to hvc1 against
#     ffmpeg's stream copy with the new tag, with the journal and without it;
#  9. the same relabel on a sparse MP4 file whose "moov" lies past 4 GiB, behind an "mdat"
#     of 64-bit size, against a 4 KB MP4 file;
# 10. files per second over 1,000 small MP4 files against 1,000 small AVI files;
# 11. the window's pop-up menu opened with a journal of almost 64 MiB (its limit) against an
#     empty journal (offscreen, timed in process: the first opening, as the window starts, and
#     the median of 21 more), with the window's peak memory; and kelmo-cli --history on the
#     same journals (wall time and peak memory).
# kelmo-cli leaves a file that already holds the codes alone, so successive runs alternate
# between two codes: every run writes, as the floor program does. An MP4 file is relabelled
# to hvc1 in every timed run, and set back to hev1 by an untimed run before the next.
# Usage: bench/run.sh [--mp4 | --menu] [WORKDIR]   (default: a temporary folder, removed at
# the end)
#   --mp4   only the MP4 rows (8 to 10), which need only kelmo-cli built: well under a minute
#   --menu  only the menu and history rows (11)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

all_rows=1
menu_only=0
if [[ ${1:-} == --mp4 ]]; then
    all_rows=0
    shift
elif [[ ${1:-} == --menu ]]; then
    all_rows=0 menu_only=1
    shift
fi

cmake --preset release >/dev/null
# The benchmark programs and kelmo-make-avi are left out of a plain build: named here.
if ((all_rows)); then
    cmake --build --preset release -j "$(nproc)" --target kelmo-cli kelmo-bench-floor \
        kelmo-bench-gui-batch kelmo-bench-bare-window kelmo-bench-menu-open kelmo \
        kelmo-make-avi >/dev/null
else
    cmake --build --preset release -j "$(nproc)" --target kelmo-cli kelmo-bench-menu-open >/dev/null
fi
cli=$root/build/release/src/cli/kelmo-cli
floor=$root/build/release/bench/kelmo-bench-floor
gui_batch=$root/build/release/bench/kelmo-bench-gui-batch
bare_window=$root/build/release/bench/kelmo-bench-bare-window
menu_open=$root/build/release/bench/kelmo-bench-menu-open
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
# video_tag FILE: the sample entry of FILE's first video track, as ffprobe reads it.
video_tag() {
    ffprobe -v error -select_streams v:0 -show_entries stream=codec_tag_string -of csv=p=0 "$1"
}
# set_back FILES...: the MP4 files' video tracks labelled hev1 again (untimed, no journal).
set_back() { "$cli" --defaults -q --no-journal --set-sample-entry hev1 "$@" >/dev/null; }
# box_at FILE OFFSET: the 32-bit size and the type of the box at OFFSET, as "SIZE TYPE".
box_at() {
    local size type
    size=$(od -An -tu1 -j "$2" -N 4 "$1" | awk '{ print ((($1 * 256 + $2) * 256 + $3) * 256 + $4) }')
    type=$(dd if="$1" bs=1 skip=$(($2 + 4)) count=4 status=none)
    echo "$size $type"
}
# sparse_mp4 SOURCE DEST: SOURCE, an MP4 file as ffmpeg writes it without faststart (boxes of
# 32-bit size, "free" of 8 bytes, "mdat", then "moov" last), rewritten with "moov" 4 GiB
# further on: the "free" box and the "mdat" header become one "mdat" header of 64-bit size
# (16 bytes), grown by a 4 GiB hole after the samples. The samples keep their offsets, so the
# sample tables stay true; only the hole's end and "moov" take room on the disk.
sparse_mp4() {
    local source=$1 dest=$2 end at=0 size type free=-1 mdat=-1 mdat_size=0 moov=-1
    local hole=$((4 << 30)) largesize
    end=$(stat -c %s "$source")
    while ((at < end)); do
        read -r size type < <(box_at "$source" "$at")
        case $type in
            free) if ((size == 8)); then free=$at; fi ;;
            mdat) mdat=$at mdat_size=$size ;;
            moov) moov=$at ;;
        esac
        if ((size < 8)); then break; fi
        at=$((at + size))
    done
    if ((at != end || free < 0 || mdat != free + 8 || moov < 0 || moov != mdat + mdat_size)); then
        echo "$source: not free (8 bytes), mdat, moov, as ffmpeg writes them" >&2
        return 1
    fi
    largesize=$(printf '%016x' $((8 + mdat_size + hole)) | sed 's/../\\x&/g')
    head -c "$free" "$source" >"$dest"
    # shellcheck disable=SC2059  # the format holds the bytes
    printf "\\0\\0\\0\\1mdat$largesize" >>"$dest"
    tail -c +$((mdat + 9)) "$source" | head -c $((mdat_size - 8)) >>"$dest"
    truncate -s $((moov + hole)) "$dest"
    tail -c +$((moov + 1)) "$source" >>"$dest"
}

# 11. the menu and --history with a journal near its limit, against an empty one. The journal
# is made as the program writes one: batches of 540 files, one after the other, every third
# one undone by the next, up to 64 MiB less 64 KiB (about 900 batches; a trim keeps 1,000).
# Each program starts with the journal in the page cache, as a journal just written is.
menu_journal=$work/menu-state/kelmo/journal.tsv
if [[ ! -f $menu_journal ]]; then
    echo "making a journal of almost 64 MiB ..." >&2
    mkdir -p -m 0700 "$work/menu-state" "$work/menu-state/kelmo"
    awk -v limit=$(((64 << 20) - (64 << 10))) 'BEGIN {
        print "# kelmo journal 1"
        bytes = 18
        for (b = 0; b < 1000 && bytes < limit - 200; b++) {
            id = sprintf("20260101T%06dZ-4242-%06d-9f3a01bc", b, b)
            if (b % 3 == 1) {
                line = sprintf("U\t%s\t%s-undo\t%d\n", previous, id, 1767225600 + b)
                printf "%s", line
                bytes += length(line)
            }
            for (f = 0; f < 540 && bytes < limit - 200; f++) {
                line = sprintf("R\t%s\tpatch\t%d\t/home/user/videos/batch%04d/clip%05d.avi\t2049\t%d\t4096\t112\t58564944\t44583530\n",
                               id, 1767225600 + b, b, f, 131 + b * 1000 + f)
                printf "%s", line
                bytes += length(line)
            }
            previous = id
        }
    }' >"$menu_journal"
    chmod 0600 "$menu_journal"
fi
menu_kb=$(($(stat -c %s "$menu_journal") / 1024))
mkdir -p -m 0700 "$work/empty-state/kelmo"
# menu_row STATE: the menu's first opening, its median opening (ms) and the window's peak
# memory (MB), the best of 3 processes by median, left in $menu.
menu_row() {
    local line best_median=
    cat "$1/kelmo/journal.tsv" >/dev/null 2>&1 || true
    for _ in 1 2 3; do
        line=$(XDG_STATE_HOME=$1 XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen "$menu_open")
        read -r first med peak <<<"$line"
        if less_than "$med" "$best_median"; then best_median=$med menu=$line; fi
    done
}
# history_row STATE: kelmo-cli --history's best wall time of 7 (s) and its peak memory (kB),
# left in $history_s and $history_kb.
history_row() {
    XDG_STATE_HOME=$1 best_of 7 "$cli" --history
    history_s=$best
    history_kb=$(XDG_STATE_HOME=$1 /usr/bin/time -v "$cli" --history 2>&1 >/dev/null |
        awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}')
}
menu_row "$work/menu-state"
menu_full=$menu
menu_row "$work/empty-state"
menu_empty=$menu
history_row "$work/menu-state"
history_full_s=$history_s history_full_kb=$history_kb
history_row "$work/empty-state"
history_empty_s=$history_s history_empty_kb=$history_kb
# menu_rows: the rows of 11.
menu_rows() {
    awk -v full="$menu_full" -v empty="$menu_empty" -v kb="$menu_kb" -v hf="$history_full_s" \
        -v hfk="$history_full_kb" -v he="$history_empty_s" -v hek="$history_empty_kb" 'BEGIN {
        split(full, f, " "); split(empty, e, " ")
        printf "| menu with a %.0f MiB journal, ms (median of 21) | %.2f | menu with an empty journal %.2f | %.2f | about 1 |\n", kb / 1024, f[2], e[2], f[2] / e[2]
        printf "| the first menu as the window starts, ms | %.2f | with an empty journal %.2f | %.2f | about 1 |\n", f[1], e[1], f[1] / e[1]
        printf "| the window'"'"'s peak memory, MB | %.1f | with an empty journal %.1f | %.2f | |\n", f[3], e[3], f[3] / e[3]
        printf "| --history with the %.0f MiB journal, ms | %.1f | with an empty journal %.1f | %.2f | |\n", kb / 1024, hf * 1000, he * 1000, hf / he
        printf "| --history peak memory, MB | %.1f | with an empty journal %.1f | %.2f | |\n", hfk / 1024, hek / 1024, hfk / hek
    }'
}
if ((menu_only)); then
    printf "| measure | kelmo | reference | ratio | target |\n"
    printf "|---|---|---|---|---|\n"
    menu_rows
    exit 0
fi

echo "preparing files in $work ..." >&2
if [[ ! -f small.avi ]]; then
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=5 -t 1 -c:v mpeg4 -vtag DIVX small.avi
fi
if ((all_rows)); then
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
fi
# The MP4 rows' files. ffmpeg writes "moov" after "mdat", and before "mdat" an 8-byte "free"
# box that leaves room for a 64-bit size; this small file is about 4 KB.
if [[ ! -f small.mp4 ]]; then
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=5 -t 1 -c:v libx265 \
        -x265-params log-level=error -tag:v hev1 small.mp4
fi
if [[ ! -f big.mp4 ]]; then
    # Lossless HEVC of noise, quick to encode: about 20 MB in 2 seconds of 640x360, then
    # played 24 times into one file by a stream copy, about 500 MB in 1,200 frames (a sync
    # sample every 50).
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=640x360:rate=25" -t 2 \
        -vf "noise=alls=100:allf=t" -c:v libx265 -preset ultrafast \
        -x265-params log-level=error:lossless=1 -tag:v hev1 clip.mp4
    ffmpeg -nostdin -v error -y -stream_loop 23 -i clip.mp4 -c copy -tag:v hev1 big.mp4
    rm -f clip.mp4
fi
if [[ ! -f sparse.mp4 ]]; then
    sparse_mp4 small.mp4 sparse.mp4
fi
if [[ ! -d thousand ]]; then
    mkdir -p thousand/mp4 thousand/avi
    names=()
    for i in $(seq -w 1 1000); do names+=("thousand/mp4/$i.mp4"); done
    tee "${names[@]}" <small.mp4 >/dev/null
    names=()
    for i in $(seq -w 1 1000); do names+=("thousand/avi/$i.avi"); done
    tee "${names[@]}" <small.avi >/dev/null
fi
mp4s=(thousand/mp4/*.mp4)
avis=(thousand/avi/*.avi)
# Each MP4 file timed is first checked to be one that kelmo-cli relabels: ffprobe reads hev1
# before, hvc1 after; a file it refused or left alone would time nothing but a read.
for f in big.mp4 sparse.mp4 small.mp4; do
    set_back "$f"
    [[ $(video_tag "$f") == hev1 ]] || { echo "$f: ffprobe does not read hev1" >&2; exit 1; }
    "$cli" --defaults -q --no-journal "$f"
    [[ $(video_tag "$f") == hvc1 ]] || { echo "$f: kelmo-cli did not relabel it" >&2; exit 1; }
    set_back "$f"
done
cat big.mp4 >/dev/null  # into the page cache
# The files made are written to the disk before any run is timed: a run that syncs (the
# journal's) would otherwise wait for the writing back of hundreds of megabytes it did not make.
sync
# Each run starts with an empty journal, as on first use, whatever an earlier run in the same
# WORKDIR left.
rm -rf "$XDG_STATE_HOME"

if ((all_rows)); then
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
fi

# 8. to 10., the MP4 rows. Earlier rows leave hundreds of megabytes to be written back (the
# stream copies, the batches): written before these runs are timed. The big file is read in
# again, whatever those rows pushed out of the page cache.
sync
cat big.mp4 >/dev/null
rm -rf "$XDG_STATE_HOME"
# 8. and 9.: rounds that relabel the big file with and without the journal, the sparse file
# and the small one, and start a process that does nothing (the least any run costs), one
# after the other, so that all meet the same state of the machine; medians of 21 rounds. Each
# relabel starts from hev1, set back by an untimed run. The journal starts empty again every
# few rounds. All the files are in the page cache: the big one was read in above, the others
# were just made and checked, and every round reads what the first read (the "moov", and the
# start of up to 32 sync samples for the check of the parameter sets carried in band).
# relabel_mp4 FILE OPTIONS...: FILE set back to hev1, then kelmo-cli's relabel to hvc1 with
# OPTIONS timed, its wall time left in $best.
relabel_mp4() {
    local file=$1
    shift
    set_back "$file"
    best_of 1 "$cli" --defaults -q "$@" "$file"
}
true_program=$(type -P true)
big_mp4_runs=() big_mp4_unjournaled_runs=() sparse_mp4_runs=() small_mp4_runs=() true_runs=()
for ((round = 1; round <= 21; round++)); do
    relabel_mp4 big.mp4
    big_mp4_runs+=("$best")
    relabel_mp4 big.mp4 --no-journal
    big_mp4_unjournaled_runs+=("$best")
    relabel_mp4 sparse.mp4
    sparse_mp4_runs+=("$best")
    relabel_mp4 small.mp4
    small_mp4_runs+=("$best")
    best_of 1 "$true_program"
    true_runs+=("$best")
    if ((round % 7 == 0)); then rm -rf "$XDG_STATE_HOME"; fi
done
cli_big_mp4=$(printf '%s\n' "${big_mp4_runs[@]}" | median)
cli_big_mp4_unjournaled=$(printf '%s\n' "${big_mp4_unjournaled_runs[@]}" | median)
cli_sparse_mp4=$(printf '%s\n' "${sparse_mp4_runs[@]}" | median)
cli_small_mp4=$(printf '%s\n' "${small_mp4_runs[@]}" | median)
true_start=$(printf '%s\n' "${true_runs[@]}" | median)
# ffmpeg writes a new file with the new tag: the whole 500 MB read and written (into the
# page cache; the file is removed before it need be on the disk).
best_of 3 ffmpeg -nostdin -v error -y -i big.mp4 -c copy -tag:v hvc1 copy.mp4
ffmpeg_big_mp4=$best
rm -f copy.mp4
sync

# 10. 1,000 small MP4 files against 1,000 small AVI files, each batch one journaled kelmo-cli
# run given the paths: seven rounds of the two one after the other, medians. The MP4 files
# are set back to hev1 before each round (untimed), the AVI files alternate between two codes,
# so that every run writes every file. The journal starts empty again every third round.
"$cli" --defaults -q --no-journal --mpeg4-used DX50 "${avis[@]}" >/dev/null
turn=0
mp4_batch_runs=() avi_batch_runs=()
for round in 1 2 3 4 5 6 7; do
    set_back "${mp4s[@]}"
    best_of 1 "$cli" --defaults -q "${mp4s[@]}"
    mp4_batch_runs+=("$best")
    next_code
    best_of 1 "$cli" --defaults -q --mpeg4-used "$code" "${avis[@]}"
    avi_batch_runs+=("$best")
    if ((round % 3 == 0)); then rm -rf "$XDG_STATE_HOME"; fi
done
cli_mp4_batch=$(printf '%s\n' "${mp4_batch_runs[@]}" | median)
cli_avi_batch=$(printf '%s\n' "${avi_batch_runs[@]}" | median)

printf "| measure | kelmo-cli | reference | ratio | target |\n"
printf "|---|---|---|---|---|\n"
if ((all_rows)); then
    awk -v hp="$huge_patch" -v hu="$huge_undo" -v bs="$bare_start" -v ks="$kelmo_start" -v gm="$gui_ms" -v c1="$cli_1000" -v n=10000 -v c="$cli_many" -v cs="$cli_sparse" -v cu="$cli_many_unjournaled" -v f="$floor_many" -v cb="$cli_big" -v ct="$cli_tiny" \
        -v fb="$ffmpeg_big" -v flb="$floor_big" -v rss="$rss_kb" -v mb="$big_mb" 'BEGIN {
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
fi
mp4_mb=$(($(stat -c %s big.mp4) / 1000000))
awk -v cb="$cli_big_mp4" -v cbu="$cli_big_mp4_unjournaled" -v cs="$cli_sparse_mp4" \
    -v ct="$cli_small_mp4" -v tr="$true_start" -v fb="$ffmpeg_big_mp4" -v mb="$mp4_mb" \
    -v n=1000 -v cm="$cli_mp4_batch" -v ca="$cli_avi_batch" 'BEGIN {
    printf "| relabel one %d MB MP4 file (hev1 to hvc1), ms | %.2f | ffmpeg -c copy %.0f | %.0fx faster | >= 300x |\n", mb, cb * 1000, fb * 1000, fb / cb
    printf "| the same without the journal, ms | %.2f | ffmpeg -c copy %.0f | %.0fx faster | |\n", cbu * 1000, fb * 1000, fb / cbu
    printf "| a process that does nothing (true), ms | | %.2f | %.0fx faster than ffmpeg | |\n", tr * 1000, fb / tr
    printf "| MP4 file of 4 GiB, sparse, moov past 4 GiB, ms | %.2f | 4 KB MP4 file %.2f | %.2f | about 1 |\n", cs * 1000, ct * 1000, cs / ct
    printf "| 1,000 small MP4 files, files/s (median of 7) | %.0f | 1,000 small AVI files %.0f | %.2f of the AVI rate | |\n", n / cm, n / ca, ca / cm
}'
menu_rows
