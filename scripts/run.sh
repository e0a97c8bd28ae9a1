#!/usr/bin/env bash
# Installs what is missing, builds KELMO in release mode and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
exec build/release/src/gui/kelmo "$@"
