#!/usr/bin/env bash
# Builds the Debian package from the release build and checks it with lintian, which fails
# the script on any error and shows its warnings:
#   scripts/make-deb.sh      -> build/release/kelmo_<version>_<arch>.deb
# then: sudo apt install ./build/release/kelmo_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
cd build/release
rm -f kelmo_*.deb
cpack -G DEB
debs=(kelmo_*.deb)
# lintian complains on stderr when run as root; that says nothing about the package.
lintian --fail-on error "${debs[0]}"
echo "make-deb: $PWD/${debs[0]}"
