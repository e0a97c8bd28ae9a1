#!/usr/bin/env bash
# Runs the real program's --help and --version with no display at all (no DISPLAY, no
# WAYLAND_DISPLAY, no platform chosen): each prints its text, ends with 0 and writes no
# settings; an unknown option ends with 2 and a usage message on stderr, before anything
# else is looked at.
# Arguments: the kelmo executable, the program's version.
set -euo pipefail
kelmo=$1
version=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
export XDG_STATE_HOME=$work/state
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# Runs kelmo with the arguments after the first, under the locale $1, without any display;
# sets out, err and rc.
run() {
    local lang=$1
    shift
    rc=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LANG="$lang" \
        timeout 60 "$kelmo" "$@" >"$work/out" 2>"$work/err" || rc=$?
    out=$(cat "$work/out")
    err=$(cat "$work/err")
}

for lang in C.UTF-8 ja_JP.UTF-8; do
    for option in --help -h; do
        run "$lang" "$option"
        [[ $rc -eq 0 ]] || fail "$option ($lang) ended with $rc: $err"
        [[ -z $err ]] || fail "$option ($lang) wrote to stderr: $err"
        for needle in "kelmo [OPTION]... [FILE|FOLDER]..." "-h, --help" "-V, --version" \
            "man kelmo"; do
            grep -qF -- "$needle" <<<"$out" || fail "$option ($lang) does not show \"$needle\": $out"
        done
    done
done
run C.UTF-8 --help
grep -qF "brings its window to the front" <<<"$out" || fail "the English help is not English: $out"
run ja_JP.UTF-8 --help
grep -qF "使い方" <<<"$out" || fail "the Japanese help is not Japanese: $out"

for option in --version -V; do
    run C.UTF-8 "$option"
    [[ $rc -eq 0 && $out == "kelmo $version" ]] ||
        fail "$option ended with $rc and printed \"$out\", not \"kelmo $version\""
done
# Qt's own options are allowed beside them.
run C.UTF-8 -platform offscreen -style=Fusion --version
[[ $rc -eq 0 && $out == "kelmo $version" ]] || fail "--version after Qt's options: $rc, $out $err"

for bad in --bogus -x.avi -; do
    run C.UTF-8 "$bad" a.avi
    [[ $rc -eq 2 ]] || fail "$bad ended with $rc, not 2"
    [[ -z $out ]] || fail "$bad printed on stdout: $out"
    grep -qF "'$bad'" <<<"$err" || fail "the usage message does not name $bad: $err"
    grep -qF -- "kelmo --help" <<<"$err" || fail "the usage message does not point at --help: $err"
done

[[ ! -e $XDG_CONFIG_HOME && ! -e $XDG_STATE_HOME ]] ||
    fail "settings or a journal were written: $(find "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" 2>/dev/null)"
echo "ok"
