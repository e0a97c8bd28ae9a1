#!/usr/bin/env bash
# Checks the built manual pages: each renders without a single warning from man and groff
# (the same call lintian makes), has a NAME line that whatis and apropos can read, and names
# the other page; kelmo-cli(1) carries the exit status and the journal over from --help, and
# the hand-written kelmo(1) names every option kelmo --help lists.
#   tests/packaging/ManPagesTest.sh KELMO-CLI KELMO PAGE.1.gz...
set -u
export LC_ALL=C.UTF-8

if [[ $# -lt 3 ]]; then
    echo "usage: $0 KELMO-CLI KELMO PAGE.1.gz..." >&2
    exit 2
fi
cli=$1
kelmo=$2
shift 2
test_name=ManPagesTest
# shellcheck source=../support/CheckList.sh
source "$(dirname "$0")/../support/CheckList.sh"
require_tools "install man-db and groff-base" man lexgrog groff

# What man and groff complain about when formatting the page, as lintian asks them.
warnings() {
    MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$1" 2>&1 >/dev/null
}

# The page's text in lines long enough that no reference is broken or hyphenated.
plain_text() {
    zcat -f -- "$1" | groff -man -Tutf8 -rLL=400n -rHY=0 -P-cbou 2>/dev/null
}

for page in "$@"; do
    name=$(basename "$page" .1.gz)
    before=$failures
    if [[ ! -s $page ]]; then
        fail "$page: missing or empty"
        continue
    fi
    complaints=$(warnings "$page")
    if [[ -n $complaints ]]; then
        fail "$page: man reports: ${complaints:0:600}"
    fi
    text=$(plain_text "$page")
    if [[ -z $text ]]; then
        fail "$page: renders as nothing"
    fi
    if ! whatis=$(lexgrog "$page" 2>&1) || [[ $whatis != *"\"$name - "* ]]; then
        fail "$page: no NAME line of the form '$name \\- ...' for whatis: $whatis"
    fi
    case $name in
    kelmo) other="kelmo-cli(1)" ;;
    kelmo-cli) other="kelmo(1)" ;;
    *) other="" ;;
    esac
    if [[ -n $other ]] && ! grep -qF -- "$other" <<<"$text"; then
        fail "$page: does not refer to $other"
    fi
    if [[ $name == kelmo-cli ]]; then
        # help2man copies --help; what the help says about the exit status and the journal
        # must reach the page, and must be in the help in the first place.
        help=$("$cli" --help) || fail "$cli --help failed"
        for needle in "Exit status" "journal.tsv" "--undo"; do
            grep -qF -- "$needle" <<<"$help" || fail "kelmo-cli --help does not mention \"$needle\""
            grep -qF -- "$needle" <<<"$text" || fail "$page does not show \"$needle\""
        done
        version=$("$cli" --version)
        if ! grep -qF -- "$version" <<<"$text"; then
            fail "$page does not name the version \"$version\""
        fi
    fi
    if [[ $name == kelmo ]]; then
        # Written by hand: what --help offers must be there too. --help needs no display.
        help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$kelmo" --help) || fail "$kelmo --help failed"
        for needle in "--help" "--version" "FILE|FOLDER"; do
            grep -qF -- "$needle" <<<"$help" || fail "kelmo --help does not mention \"$needle\""
            grep -qF -- "$needle" <<<"$text" || fail "$page does not show \"$needle\""
        done
    fi
    if ((failures == before)); then
        echo "ok: $page"
    fi
done

finish "all $# page(s) pass"
