#!/usr/bin/env bash
# Checks the layering of the sources and that the rules with one home keep it:
#   includes run only downward (core <- widgets <- gui, core <- cli); src/core and src/cli
#   include no Qt header and their CMake files enable no Qt; only src/gui includes gui/;
#   the results screens (src/gui/results) include nothing else of src/gui; only the code
#   that starts batches includes the batch patcher in a header of src/widgets or src/gui;
#   inside src/core each part includes only the parts below it (system <- i18n <- avi,
#   journal, settings <- patch; the shared helpers at its top reach only i18n);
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
# The results screens show a batch's outcome; the window that starts the batch uses them, and
# they know nothing of it.
check_includes src/gui/results 'gui/[A-Za-z0-9_]+\.h' "src/gui/results includes gui/ outside gui/results/"

# A header that includes the batch patcher hands it on to every file that includes the
# header: only the code that starts batches may. (The .cpp files may include what they use.)
batch_patcher_hits=$(grep -rnE --include='*.h' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]core/patch/BatchPatcher\.h' src/widgets src/gui |
    grep -vE '^src/gui/BatchRunner\.h:' || true)
[[ -z $batch_patcher_hits ]] || violation "a header of src/widgets or src/gui that starts no batch includes core/patch/BatchPatcher.h:
$batch_patcher_hits"

# The parts of the core, each with the parts it may include besides itself and the shared
# helpers at the top of src/core. A part not listed here is a new folder: give it its rule.
declare -A core_part_may_include=(
    [system]=''
    [i18n]='system'
    [avi]='i18n system'
    [mp4]='avi i18n system'
    [journal]='i18n system'
    [settings]='i18n system'
    [patch]='avi i18n journal mp4 settings system'
)
for folder in src/core/*/; do
    part=$(basename "$folder")
    if [[ ! -v core_part_may_include[$part] ]]; then
        violation "src/core/$part has no rule in check-layers.sh"
        continue
    fi
    allowed="$part ${core_part_may_include[$part]}"
    hits=$(includes_matching "$folder" 'core/[a-z0-9_]+/' | while IFS= read -r hit; do
        included=$(sed -E 's@.*#[[:space:]]*include[[:space:]]*["<]core/([a-z0-9_]+)/.*@\1@' <<<"$hit")
        [[ " $allowed " == *" $included "* ]] || echo "$hit"
    done)
    [[ -z $hits ]] || violation "src/core/$part includes a part above it (it may include: $allowed):
$hits"
done
top_hits=$(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]core/[a-z0-9_]+/' src/core/*.h src/core/*.cpp |
    grep -vE 'core/i18n/' || true)
[[ -z $top_hits ]] || violation "the shared helpers at the top of src/core include a part other than i18n/:
$top_hits"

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
one_home src/core/system/SystemFilePosix.cpp 'errno[[:space:]]*[!=]=[[:space:]]*EINTR' "retrying a system call on EINTR"
one_home src/core/system/Paths.cpp "(rfind|find_last_of)\('/'\)|lastIndexOf\(u?'/'\)" "splitting a path at its last slash"
one_home src/core/i18n/MessageCaptions.h '"(警告|エラー|情報)"|(N_|Tr)\("(Warning|Error|Information)"\)' \
    "a message caption"
one_home src/core/settings/SettingsLocation.h '"Brindlecraft"' "the settings folder name"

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
