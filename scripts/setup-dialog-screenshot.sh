#!/usr/bin/env bash
# Renders the settings dialog on a virtual X display and saves it as docs/setup-dialog.png,
# through the settings dialog's tests of the dev build (built here).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset dev >/dev/null
cmake --build --preset dev --target settings_dialog_tests >/dev/null
out="$PWD/docs/setup-dialog.png"
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
XDG_CONFIG_HOME="$config" QT_QPA_PLATFORM=xcb KELMO_SETUP_SCREENSHOT="$out" \
    xvfb-run -a -s "-screen 0 640x480x24 -dpi 96" build/dev/tests/gui/settings_dialog_tests screenshot
echo "saved $out"
