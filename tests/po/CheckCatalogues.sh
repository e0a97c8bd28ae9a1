#!/usr/bin/env bash
# Checks the translation catalogues against the sources:
#   - po/kelmo.pot holds exactly the texts the sources mark (Tr, N_): a text added or changed
#     in the code without scripts/update-po.sh fails here;
#   - every po/*.po compiles with msgfmt --check (header, format directives that match);
#   - every text of the template is translated in every po/*.po: no fuzzy entry, no empty
#     msgstr, none missing.
# Prints each problem and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/../.."

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
scripts/update-po.sh --pot "$tmp/sources.pot"

status=0
problem() {
    echo "catalogues: $1" >&2
    status=1
}

# msgcmp DEF REF fails when a msgid of REF is not in DEF; a template's entries all count as
# present only with --use-untranslated.
if ! msgcmp --use-untranslated -N po/kelmo.pot "$tmp/sources.pot" ||
    ! msgcmp --use-untranslated -N "$tmp/sources.pot" po/kelmo.pot; then
    problem "po/kelmo.pot does not match the texts in src/; run scripts/update-po.sh"
fi

for po in po/*.po; do
    msgfmt --check -o /dev/null "$po" || problem "$po does not compile"
    # Without --use-fuzzy and --use-untranslated, msgcmp counts fuzzy and empty entries as
    # missing.
    msgcmp -N "$po" "$tmp/sources.pot" || problem "$po leaves texts of src/ untranslated"
    if [[ -n $(msgattrib --only-fuzzy --no-obsolete "$po") ]]; then
        problem "$po has fuzzy entries"
    fi
done

if ((status == 0)); then
    echo "catalogues: ok"
fi
exit "$status"
