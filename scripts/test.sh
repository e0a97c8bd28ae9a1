#!/usr/bin/env bash
# Installs what is missing, checks the layering of the sources, builds KELMO twice (plain,
# and with AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test in both
# builds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/check-layers.sh
jobs=$(nproc)
for preset in dev asan; do
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done
