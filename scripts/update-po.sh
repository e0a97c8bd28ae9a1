#!/usr/bin/env bash
# Extracts the texts the sources mark for translation (Tr("...") and N_("...") in src/) into
# the template po/kelmo.pot and merges it into every po/<language>.po, so that new texts
# show up there untranslated and texts gone from the sources become obsolete ("#~").
# Translate the new entries, then build: msgfmt compiles the .po files (po/CMakeLists.txt).
#
#   scripts/update-po.sh              update po/kelmo.pot and po/*.po
#   scripts/update-po.sh --pot FILE   only write the template to FILE (for the checks)
set -euo pipefail
cd "$(dirname "$0")/.."

pot=po/kelmo.pot
merge=1
if [[ ${1:-} == --pot ]]; then
    pot=${2:?"--pot needs a file"}
    merge=0
fi

sources=$(mktemp)
trap 'rm -f "$sources"' EXIT
find src -name '*.cpp' -o -name '*.h' | LC_ALL=C sort >"$sources"

# --keyword alone drops xgettext's default keywords (gettext, _ and the like), so only the
# program's own two count. Locations name the file without a line number, so that editing
# code above a text does not change the catalogues.
xgettext --language=C++ --from-code=UTF-8 \
    --keyword --keyword=Tr --keyword=N_ \
    --add-comments=TRANSLATORS: --add-location=file \
    --package-name=kelmo --msgid-bugs-address=https://brindlecraft.example/kelmo/ \
    --files-from="$sources" --output="$pot"

if ((merge)); then
    for po in po/*.po; do
        [[ -e $po ]] || continue
        msgmerge --quiet --update --backup=none --no-fuzzy-matching --add-location=file \
            "$po" "$pot"
    done
fi
