# Sourced by the test scripts that run a list of checks and report every failed one, not only
# the first: the tools they need, the count of failed checks and the last line. The sourcing
# script sets `test_name`, which its messages begin with.

# Ends with 2 (this machine cannot run the test) when a tool is missing; HINT says which
# packages bring the tools.
# Usage: require_tools HINT TOOL...
require_tools() {
    local hint=$1 tool
    shift
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "$test_name: $tool not found ($hint)" >&2
            exit 2
        fi
    done
}

failures=0
# Counts a failed check; the script goes on with the next.
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Ends the script: 1 when any check failed, otherwise 0 after saying so with the line given.
finish() {
    if ((failures > 0)); then
        echo "$test_name: $failures check(s) failed" >&2
        exit 1
    fi
    echo "$test_name: $1"
}
