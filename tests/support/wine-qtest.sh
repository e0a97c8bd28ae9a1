#!/usr/bin/env bash
# Runs a Qt test program under wine ("$@": the emulator's command and the program) and
# prints its log. Qt's test logger on Windows writes nothing to a standard output that wine
# hands over from a Unix pipe, as ctest's is, so the log goes through a file.
set -uo pipefail
log=$(mktemp)
"$@" -o "Z:$log,txt"
status=$?
cat "$log"
rm -f "$log"
exit "$status"
