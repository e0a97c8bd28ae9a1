#!/usr/bin/env bash
# Checks the layering of the sources and that the rules with one home keep it:
#   includes run only downward (core <- widgets <- gui, core <- cli); src/core and src/cli
#   include no Qt header and their CMake files enable no Qt; only src/gui includes gui/;
#   retrying on EINTR, splitting paths at "/" and the message captions live in one file each;
#   the code of src/core, src/cli, src/widgets and src/gui holds no Japanese (or other
#   non-ASCII) text: their texts are English and translated from po/*.po.
# Prints every violation and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
violation() {
    echo "layering: $1" >&2
    status=1
}

# grep -n over the C++ sources of a folder; prints the matching lines.
includes_matching() {
    local folder=$1 pattern=$2
    grep -rnE --include='*.h' --include='*.cpp' "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($pattern)" "$folder" || true
}

check_includes() {
    local folder=$1 pattern=$2 what=$3 hits
    hits=$(includes_matching "$folder" "$pattern")
    [[ -z $hits ]] || violation "$what:
$hits"
}

check_includes src/core 'Q[A-Za-z]|Qt|widgets/|gui/|cli/' "src/core includes Qt or a higher layer"
check_includes src/cli 'Q[A-Za-z]|Qt|widgets/|gui/' "src/cli includes Qt, widgets/ or gui/"
check_includes src/widgets 'gui/|cli/' "src/widgets includes gui/ or cli/"
check_includes src/gui 'cli/' "src/gui includes cli/"

for cmake_file in src/core/CMakeLists.txt src/cli/CMakeLists.txt; do
    if grep -nE 'Qt6|AUTOMOC|AUTORCC|AUTOUIC' "$cmake_file"; then
        violation "$cmake_file enables Qt"
    fi
done

# Rules with one home: the file that may hold each, and the pattern that betrays a copy.
one_home() {
    local home=$1 pattern=$2 what=$3 hits
    # Comments may name the rule; only code counts.
    hits=$(grep -rnE --include='*.h' --include='*.cpp' "$pattern" src tools | grep -v "^$home:" |
        while IFS= read -r hit; do
            local code=${hit#*:*:}
            code=${code%%//*}
            if grep -qE "$pattern" <<<"$code"; then echo "$hit"; fi
        done || true)
    [[ -z $hits ]] || violation "$what belongs in $home only:
$hits"
}
one_home src/core/PosixFile.cpp 'errno[[:space:]]*[!=]=[[:space:]]*EINTR' "retrying a system call on EINTR"
one_home src/core/Paths.cpp "(rfind|find_last_of)\('/'\)|lastIndexOf\(u?'/'\)" "splitting a path at its last slash"
one_home src/core/MessageCaptions.h '"(警告|エラー|情報)"|(N_|Tr)\("(Warning|Error|Information)"\)' \
    "a message caption"
one_home src/core/SettingsLocation.h '"Brindlecraft"' "the settings folder name"

# Comments may be in any language; only code counts.
for folder in src/core src/cli src/widgets src/gui; do
    hits=$(LC_ALL=C grep -rnP --include='*.h' --include='*.cpp' '[^\x00-\x7F]' "$folder" |
        while IFS= read -r hit; do
            code=${hit#*:*:}
            code=${code%%//*}
            if LC_ALL=C grep -qP '[^\x00-\x7F]' <<<"$code"; then echo "$hit"; fi
        done || true)
    [[ -z $hits ]] || violation "texts in $folder are English in the code and translated in po/*.po:
$hits"
done

if ((status == 0)); then
    echo "layering: ok"
fi
exit "$status"
