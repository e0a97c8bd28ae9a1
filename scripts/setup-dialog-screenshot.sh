#!/usr/bin/env bash
# Renders the settings dialog on a virtual X display and saves it as docs/setup-dialog.png.
# Needs a dev build: cmake --preset dev && cmake --build --preset dev --target settings_dialog_tests
set -euo pipefail
cd "$(dirname "$0")/.."
out="$PWD/docs/setup-dialog.png"
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
XDG_CONFIG_HOME="$config" QT_QPA_PLATFORM=xcb KELMO_SETUP_SCREENSHOT="$out" \
    xvfb-run -a -s "-screen 0 640x480x24 -dpi 96" build/dev/tests/gui/settings_dialog_tests screenshot
echo "saved $out"
