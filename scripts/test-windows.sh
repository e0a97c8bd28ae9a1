#!/usr/bin/env bash
# Builds KELMO for Windows (scripts/build-windows.sh: the programs, their tests and the zip)
# and runs the tests of the core and kelmo-cli under wine, in a wine prefix of the build's
# own (build/windows/wineprefix). Needs no display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-windows.sh

export WINEPREFIX=$PWD/build/windows/wineprefix WINEDEBUG=-all
# No .NET or HTML engine is needed; without these wine would offer to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# One wine server for the whole run, started before any program: every test then starts in
# about 0.2 s instead of waiting for a server (and wine's services) to come up and go down.
# It ends 30 s after the last program; on any way out of this script it is stopped at once.
mkdir -p "$WINEPREFIX"
wineserver -p30
trap 'wineserver -k 2>/dev/null || true' EXIT
if [[ ! -f $WINEPREFIX/system.reg ]]; then
    wineboot -i  # a fresh prefix: about 20 s, once per build folder
else
    # The prefix's services (explorer's desktop, plugplay, rpcss) come up with the first
    # program: started before the tests, in about 2 s. A Qt test that came first would wait
    # about 30 s for them.
    wineboot
fi

ctest --preset windows -j "$(nproc)" -LE '^wine_display$'
# The tests of kelmo.exe's real window (the window test, the installer's Send To) last, under
# a wine server of their own: wine's desktop process belongs to the server and keeps the X
# display it was started on (none, for the console tests above), and a window made there has
# no native window.
wineserver -k 2>/dev/null || true
wineserver -w
ctest --preset windows -L '^wine_display$'
