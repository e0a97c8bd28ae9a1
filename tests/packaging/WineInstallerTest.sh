#!/usr/bin/env bash
# The per-user installer of the Windows build (packaging/windows/kelmo-setup.nsi) under wine,
# as a Windows user meets it:
# - a silent install (/S) asks for no administrator and puts every file of the zip's folder,
#   and nothing else but the uninstaller, into %LOCALAPPDATA%\Programs\KELMO;
# - shortcuts in the Start menu and in Send To, the latter running kelmo.exe with nothing but
#   the paths sent; "Open with" entries for .avi .mp4 .m4v .mov .3gp under
#   HKCU\Software\Classes that leave the types' default program alone; the Apps & features
#   entry (wine reg query);
# - a file sent to KELMO is patched: kelmo.exe run as the Send To shortcut runs it, on an X
#   server of its own; a folder sent next goes through the running window;
# - a silent uninstall leaves no file, shortcut or key of the installer, and keeps the
#   settings and the journal; with /REMOVEUSERDATA they go too.
# Arguments: the setup program, the staged folder it was made from (the zip's folder), the
# kelmo-xwindow helper, Xvfb and xauth. WINEPREFIX names the prefix to run in; the test
# leaves it as it found it, but for the batches it journals.
set -euo pipefail
setup=$1
stage=$2
# shellcheck source=../gui/XSession.sh
source "$(dirname "$0")/../gui/XSession.sh"
[[ -f $setup ]] || fail "no $setup: scripts/build-windows.sh makes it"
begin_session "$stage/kelmo.exe" "$3" "$4" "$5"
class=kelmo.exe
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The installed kelmo.exe finds its Qt libraries and plugins in its own folder, as on Windows,
# not in the build's Qt the other window tests are pointed to.
unset WINEPATH QT_PLUGIN_PATH
[[ -n ${WINEPREFIX:-} && -f $WINEPREFIX/system.reg ]] || fail "WINEPREFIX names no wine prefix"

user=$(id -un)
profile=$WINEPREFIX/drive_c/users/$user
install_dir=$profile/AppData/Local/Programs/KELMO
win_install_dir="C:\\users\\$user\\AppData\\Local\\Programs\\KELMO"
start_menu="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/KELMO.lnk"
send_to=$profile/AppData/Roaming/Microsoft/Windows/SendTo/KELMO.lnk
ini=$profile/AppData/Roaming/Brindlecraft/kelmo.ini
journal_dir=$profile/AppData/Local/kelmo
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\KELMO'
app_key='HKCU\Software\Classes\Applications\kelmo.exe'
progid_key='HKCU\Software\Classes\Brindlecraft.KELMO.Video'
types=(.avi .mp4 .m4v .mov .3gp)
version=$(basename "$stage")
version=${version#kelmo-}

# The prefix's settings file as it was, put back at the end; the files sent go too.
files=$WINEPREFIX/drive_c/kelmo-sendto-$$
saved_ini=
[[ -f $ini ]] && saved_ini=$(cat "$ini")
cleanup() {
    if [[ -f $install_dir/uninstall.exe ]]; then
        wine "$win_install_dir\\uninstall.exe" /S >/dev/null 2>&1 || true
        retry 300 uninstalled || true
    fi
    rm -rf "$files"
    if [[ -n $saved_ini ]]; then
        mkdir -p "$(dirname "$ini")" && printf '%s' "$saved_ini" >"$ini"
    else
        rm -f "$ini"
    fi
    end_session
}
trap cleanup EXIT

# The registry under the keys the installer writes, as `reg query /s` lists it: each key's
# full name, its values indented ("    NAME    TYPE    DATA"), a blank line. One listing for
# all the checks that follow, as every start of reg costs wine a moment. reg's own words,
# "(Default)" and "(value not set)", in English.
registry=$work/registry.txt
read_registry() {
    local key
    : >"$registry"
    for key in 'HKCU\Software\Classes' 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'; do
        LC_ALL=C wine reg query "$key" /s 2>/dev/null | tr -d '\r' >>"$registry" || true
    done
}
full_key() { echo "HKEY_CURRENT_USER${1#HKCU}"; }
key_exists() { grep -qxF "$(full_key "$1")" "$registry"; }
# The value $2 of key $1 as "TYPE DATA"; fails when there is none. An empty $2 is the key's
# default value, which reg lists as "(value not set)" when it is not.
reg_value() {
    awk -v key="$(full_key "$1")" -v name="${2:-(Default)}" '
        $0 == key { inside = 1; next }
        inside && !/^    / { exit 1 }
        inside {
            n = split(substr($0, 5), f, /    /)
            if (f[1] == name && f[3] != "(value not set)") { print f[2] " " f[3]; found = 1; exit }
        }
        END { exit !found }' "$registry"
}
# The uninstaller runs from a copy of itself in %TEMP% and ends after the program's folder.
uninstalled() { [[ ! -e $install_dir ]]; }

# A .lnk's working folder and arguments, "FOLDER|ARGUMENTS", from its string data (MS-SHLLINK:
# the link flags at byte 20, then the ID list and the link info when flagged, then counted
# UTF-16 strings in a fixed order, each only when its flag is set).
u16() { od -An -t u2 -j "$2" -N 2 "$1" | tr -d ' '; }
u32() { od -An -t u4 -j "$2" -N 4 "$1" | tr -d ' '; }
lnk_string() {  # file offset
    local count
    count=$(u16 "$1" "$2")
    ((count == 0)) || dd if="$1" bs=1 skip=$(($2 + 2)) count=$((2 * count)) 2>/dev/null |
        iconv -f UTF-16LE -t UTF-8 | tr -d '\0'  # wine counts a closing zero
}
lnk_after_string() { echo $(($2 + 2 + 2 * $(u16 "$1" "$2"))); }
lnk_folder_and_arguments() {
    local file=$1 flags offset=76 folder= arguments=
    flags=$(u32 "$file" 20)
    ((flags & 0x80)) || fail "$file is not a Unicode link"
    ((flags & 0x01)) && offset=$((offset + 2 + $(u16 "$file" $offset)))
    ((flags & 0x02)) && offset=$((offset + $(u32 "$file" $offset)))
    ((flags & 0x04)) && offset=$(lnk_after_string "$file" $offset)
    ((flags & 0x08)) && offset=$(lnk_after_string "$file" $offset)
    ((flags & 0x10)) && { folder=$(lnk_string "$file" $offset); offset=$(lnk_after_string "$file" $offset); }
    ((flags & 0x20)) && arguments=$(lnk_string "$file" $offset)
    echo "$folder|$arguments"
}

# What the installer adds is missing, or (after an uninstall) none of it is left.
check_installed() {
    local file value t
    read_registry
    (cd "$stage" && find . -type f -printf '%P\n') | while IFS= read -r file; do
        cmp -s "$stage/$file" "$install_dir/$file" || fail "$file was not installed as staged"
    done
    [[ -f $install_dir/uninstall.exe ]] || fail "no uninstall.exe"
    [[ $(cd "$install_dir" && find . -type f | wc -l) -eq $(($(cd "$stage" && find . -type f | wc -l) + 1)) ]] ||
        fail "the install holds files the zip does not: $(cd "$install_dir" && find . -type f)"
    for file in LICENSE.txt THIRD-PARTY.txt licences/LGPL-3.txt licences/GPL-3.txt \
        licences/Qt-third-party-notices.txt licences/GCC-runtime-library-exception.txt \
        licences/winpthreads.txt licences/qt6-base-6.4.2-mingw-no-wintab.patch; do
        [[ -s $install_dir/$file ]] || fail "no $file among the installed files"
    done

    [[ -f $start_menu ]] || fail "no Start menu shortcut"
    [[ -f $send_to ]] || fail "no Send To shortcut"
    grep -qaF "$win_install_dir\\kelmo.exe" "$send_to" || fail "the Send To shortcut does not run kelmo.exe"
    grep -qaF "$win_install_dir\\kelmo.exe" "$start_menu" || fail "the Start menu shortcut does not run kelmo.exe"
    value=$(lnk_folder_and_arguments "$send_to")
    [[ $value == "$win_install_dir|" ]] ||
        fail "the Send To shortcut gives kelmo.exe more than the paths sent (folder|arguments: $value)"

    [[ $(reg_value "$uninstall_key" DisplayName) == "REG_SZ KELMO" ]] || fail "Apps & features: no DisplayName"
    [[ $(reg_value "$uninstall_key" DisplayVersion) == "REG_SZ $version" ]] || fail "Apps & features: DisplayVersion"
    [[ $(reg_value "$uninstall_key" Publisher) == "REG_SZ Brindlecraft" ]] || fail "Apps & features: Publisher"
    [[ $(reg_value "$uninstall_key" InstallLocation) == "REG_SZ $win_install_dir" ]] ||
        fail "Apps & features: InstallLocation is $(reg_value "$uninstall_key" InstallLocation)"
    [[ $(reg_value "$uninstall_key" UninstallString) == "REG_SZ \"$win_install_dir\\uninstall.exe\"" ]] ||
        fail "Apps & features: UninstallString"
    [[ $(reg_value "$uninstall_key" QuietUninstallString) == "REG_SZ \"$win_install_dir\\uninstall.exe\" /S" ]] ||
        fail "Apps & features: QuietUninstallString"
    [[ $(reg_value "$uninstall_key" EstimatedSize) == "REG_DWORD 0x"* ]] || fail "Apps & features: EstimatedSize"
    [[ $(reg_value "$uninstall_key" NoModify) == "REG_DWORD 0x1" ]] || fail "Apps & features: NoModify"
    [[ $(reg_value "$uninstall_key" NoRepair) == "REG_DWORD 0x1" ]] || fail "Apps & features: NoRepair"

    [[ $(reg_value "$app_key\\shell\\open\\command" "") == "REG_SZ \"$win_install_dir\\kelmo.exe\" \"%1\"" ]] ||
        fail "Open with: the command is $(reg_value "$app_key\\shell\\open\\command" "")"
    [[ $(reg_value "$progid_key\\shell\\open\\command" "") == "REG_SZ \"$win_install_dir\\kelmo.exe\" \"%1\"" ]] ||
        fail "Open with: the ProgID's command"
    for t in "${types[@]}"; do
        reg_value "$app_key\\SupportedTypes" "$t" >/dev/null || fail "Open with: $t is not a supported type"
        reg_value "HKCU\\Software\\Classes\\$t\\OpenWithProgids" Brindlecraft.KELMO.Video >/dev/null ||
            fail "Open with: KELMO is not offered for $t"
        # The default program of the type is not KELMO's to set.
        ! reg_value "HKCU\\Software\\Classes\\$t" "" >/dev/null ||
            fail "the installer set the default program of $t"
    done
}
check_uninstalled() {
    local t
    read_registry
    uninstalled || fail "the uninstall left $(cd "$install_dir" && find .)"
    [[ ! -e $start_menu ]] || fail "the uninstall left the Start menu shortcut"
    [[ ! -e $send_to ]] || fail "the uninstall left the Send To shortcut"
    ! key_exists "$uninstall_key" || fail "the uninstall left the Apps & features entry"
    ! key_exists "$app_key" || fail "the uninstall left $app_key"
    ! key_exists "$progid_key" || fail "the uninstall left $progid_key"
    for t in "${types[@]}"; do
        ! key_exists "HKCU\\Software\\Classes\\$t" || fail "the uninstall left HKCU\\Software\\Classes\\$t"
    done
}
uninstall() {
    wine "$win_install_dir\\uninstall.exe" /S "$@" || fail "the silent uninstall failed"
    retry 300 uninstalled || fail "the uninstall did not end within 30 s"
}

read_registry
for t in "${types[@]}"; do
    ! key_exists "HKCU\\Software\\Classes\\$t" || fail "the prefix already has HKCU\\Software\\Classes\\$t"
done
! key_exists "$uninstall_key" || fail "KELMO is already installed in the prefix"
grep -qa 'level="asInvoker"' "$setup" || fail "the installer asks for more rights than the user's"

wine "$setup" /S || fail "the silent install failed"
check_installed

# Send To: Windows runs the shortcut's target with the paths sent. Settings that relabel
# XviD as XVID/DX50, in the prefix user's section.
mkdir -p "$(dirname "$ini")" "$files/folder"
printf '[%s]\r\nUsedCode1=1\r\n' "$user" >"$ini"
make_avi "$files/sent.avi" XVID
make_avi "$files/folder/in a folder.avi" XVID
win_files="C:\\kelmo-sendto-$$"
wine "$win_install_dir\\kelmo.exe" "$win_files\\sent.avi" >"$work/first.out" 2>&1 & first=$!
pids+=("$first")
main=$(wait_for_window 115x96 "$first") || fail "kelmo.exe showed no window: $(cat "$work/first.out")"
patched() { [[ $(codes "$1") == XVID/DX50 ]]; }
retry 300 patched "$files/sent.avi" || fail "the file sent was not patched: $(codes "$files/sent.avi")"
# A folder sent while the window runs: the second start hands it over and ends.
wine "$win_install_dir\\kelmo.exe" "$win_files\\folder" >"$work/second.out" 2>&1 ||
    fail "the second start failed: $(cat "$work/second.out")"
retry 300 patched "$files/folder/in a folder.avi" ||
    fail "the folder sent was not patched: $(codes "$files/folder/in a folder.avi")"
[[ $(count_windows 115x96) -eq 1 ]] || fail "the second start opened a window of its own"
close_and_wait "$main" "$first" "kelmo.exe"
[[ -d $journal_dir ]] || fail "the batches sent were not journaled in $journal_dir"

uninstall
check_uninstalled
[[ -f $ini && -d $journal_dir ]] || fail "the uninstall took the settings or the journal"

# Asked to, the uninstaller takes them too.
wine "$setup" /S || fail "the second silent install failed"
uninstall /REMOVEUSERDATA
check_uninstalled
[[ ! -e $ini ]] || fail "/REMOVEUSERDATA left $ini"
[[ ! -e $journal_dir ]] || fail "/REMOVEUSERDATA left $journal_dir"
echo "ok"
