#!/usr/bin/env bash
# Makes the per-user installer of KELMO for Windows (kelmo-setup.nsi) from a staged install
# of the Windows build, the folder the zip holds:
#
#   packaging/windows/make-installer.sh STAGED-FOLDER VERSION ICON SETUP.EXE
#
# ICON is the program's icon (kelmo.ico, made by the build), shown by the installer and the
# uninstaller.
#
# Every file of the folder is named one by one, for the installer to put and the uninstaller
# to take away (installed-files.nsh, written beside SETUP.EXE), so that the uninstaller
# removes what was installed and nothing else. Needs makensis (Debian's nsis).
set -euo pipefail
stage=$(cd "$1" && pwd)
version=$2
icon=$3
out=$4
here=$(cd "$(dirname "$0")" && pwd)
[[ -f $stage/kelmo.exe ]] || { echo "make-installer.sh: no kelmo.exe in $stage" >&2; exit 1; }
list=$(dirname "$out")/installed-files.nsh

# Windows names: the separator "\", and "$" doubled for NSIS.
nsis_name() { local n=${1//\//\\}; printf '%s' "${n//\$/\$\$}"; }
{
    echo '; Written by packaging/windows/make-installer.sh from the staged folder.'
    echo '!macro InstallFiles'
    (cd "$stage" && find . -type d -printf '%P\n' | LC_ALL=C sort) | while IFS= read -r dir; do
        echo "  SetOutPath \"\$INSTDIR$([[ -n $dir ]] && printf '\\%s' "$(nsis_name "$dir")")\""
        (cd "$stage/${dir:-.}" && find . -maxdepth 1 -type f -printf '%P\n' | LC_ALL=C sort) |
            while IFS= read -r file; do
                echo "  File \"$stage/${dir:+$dir/}$file\""
            done
    done
    echo '!macroend'
    echo '!macro UninstallFiles'
    (cd "$stage" && find . -type f -printf '%P\n' | LC_ALL=C sort) | while IFS= read -r file; do
        echo "  Delete \"\$INSTDIR\\$(nsis_name "$file")\""
    done
    # Folders deepest first, each only when left empty.
    (cd "$stage" && find . -mindepth 1 -type d -printf '%P\n' | LC_ALL=C sort -r) | while IFS= read -r dir; do
        echo "  RMDir \"\$INSTDIR\\$(nsis_name "$dir")\""
    done
    echo '!macroend'
} >"$list"

makensis -V2 -NOCD -INPUTCHARSET UTF8 "-DVERSION=$version" "-DICON=$icon" "-DFILES=$list" \
    "-DOUTFILE=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")" "$here/kelmo-setup.nsi"
