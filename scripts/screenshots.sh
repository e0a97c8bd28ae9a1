#!/usr/bin/env bash
# Retakes the README's pictures of the main window, its menu and the results window, in
# Japanese (docs/screenshots/ja) and English (docs/screenshots/en), on a virtual X display,
# with the dev build's screenshot maker (built here).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset dev >/dev/null
cmake --build --preset dev --target kelmo-screenshots >/dev/null
config=$(mktemp -d)  # settings and journal of its own: no batch to undo
trap 'rm -rf "$config"' EXIT
for language in ja:ja_JP.UTF-8 en:C.UTF-8; do
    out=docs/screenshots/${language%%:*}
    mkdir -p "$out"
    LANG=${language#*:} LC_ALL=${language#*:} XDG_CONFIG_HOME="$config" XDG_STATE_HOME="$config" QT_QPA_PLATFORM=xcb \
        xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" build/dev/tools/kelmo-screenshots "$out"
    echo "saved $out"
done
