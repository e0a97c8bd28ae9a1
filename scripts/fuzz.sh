#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 60), one after the other at
# low priority, from the seeds of scripts/fuzz-seeds.sh and the corpus earlier runs left in
# build/fuzz/corpus/<target>/.
#
# Exits 1 when any target finds a crash, a leak, a timeout, an exhausted memory limit or a
# broken invariant; the inputs that found one are copied into
# tests/fuzz/regressions/<target>/, whose files every ordinary test run replays (ctest
# fuzz_regressions.<target>). Fix the fault, then commit the input with the fix.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[[ $seconds =~ ^[0-9]+$ ]] || { echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2; }

# Each target and the dictionary of the syntax it parses.
targets=(
    avi_header_fuzzer:riff.dict
    ini_file_fuzzer:ini.dict
    version_block_fuzzer:version_block.dict
    journal_fuzzer:journal.dict
    integer_text_fuzzer:integer_text.dict
    forwarded_paths_fuzzer:forwarded_paths.dict
    code_text_fuzzer:code_text.dict
    mp4_walk_fuzzer:mp4.dict
)

scripts/deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
build=build/fuzz
scripts/fuzz-seeds.sh "$build/seeds"

# The targets' scratch files, on a tmpfs when there is one; a crashed target cannot remove
# its own.
shm=/dev/shm
[[ -w $shm ]] || shm=${TMPDIR:-/tmp}
export KELMO_FUZZ_SCRATCH
KELMO_FUZZ_SCRATCH=$(mktemp -d "$shm/kelmo-fuzz-XXXXXX")
trap 'rm -rf "$KELMO_FUZZ_SCRATCH"' EXIT

failed=()
for entry in "${targets[@]}"; do
    target=${entry%%:*}
    dict=tests/fuzz/${entry#*:}
    corpus=$build/corpus/$target
    artifacts=$build/artifacts/$target
    log=$build/logs/$target.log
    mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
    rm -f "$artifacts"/*
    echo "== $target: $seconds s"
    status=0
    nice -n 10 "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -dict="$dict" -artifact_prefix="$artifacts/" -print_final_stats=1 \
        "$corpus" "$build/seeds/$target" >"$log" 2>&1 || status=$?
    # The last status line ("#N DONE cov: ... ft: ... exec/s: ...") and the totals.
    grep -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE|INITED)' "$log" | tail -n 1 || true
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" || true
    found=()
    for input in "$artifacts"/{crash,leak,timeout,oom}-*; do
        [[ -e $input ]] && found+=("$input")
    done
    if ((status != 0 || ${#found[@]} > 0)); then
        failed+=("$target")
        echo "!! $target failed (exit status $status); its log: $log" >&2
        grep -E -m 20 'ERROR|invariant broken|runtime error|SUMMARY|Test unit written' "$log" >&2 || true
        mkdir -p "tests/fuzz/regressions/$target"
        for input in "${found[@]}"; do
            cp "$input" "tests/fuzz/regressions/$target/"
            echo "   saved tests/fuzz/regressions/$target/$(basename "$input")" >&2
        done
    fi
done

if ((${#failed[@]})); then
    echo "fuzz: faults found by ${failed[*]}" >&2
    exit 1
fi
echo "fuzz: no faults found"
