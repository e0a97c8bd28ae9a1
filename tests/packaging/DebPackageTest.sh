#!/usr/bin/env bash
# Builds the Debian package from a build folder (any preset: cpack packs what the install
# rules install) into a folder of its own and checks it: the control fields, Depends found
# by dpkg-shlibdeps, every file the package must ship and nothing else, and lintian without
# errors, no hardening tags.
#   tests/packaging/DebPackageTest.sh BUILD-DIR VERSION BUILD-TYPE
set -u
export LC_ALL=C.UTF-8

if [[ $# -lt 3 || $# -gt 4 ]]; then
    echo "usage: $0 BUILD-DIR VERSION BUILD-TYPE [SITE-ADDRESS]" >&2
    exit 2
fi
build=$1 version=$2 build_type=$3 site=${4:-}
test_name=DebPackageTest
# shellcheck source=../support/CheckList.sh
source "$(dirname "$0")/../support/CheckList.sh"
require_tools "install dpkg-dev and lintian" cpack dpkg-deb dpkg-shlibdeps lintian

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "DebPackageTest: cpack failed" >&2
    exit 1
fi
arch=$(dpkg --print-architecture)
deb=$work/kelmo_${version}_${arch}.deb
if [[ ! -s $deb ]]; then
    echo "DebPackageTest: no kelmo_${version}_${arch}.deb; cpack made: $(cd "$work" && ls -- *.deb 2>/dev/null)" >&2
    exit 1
fi

field() { dpkg-deb --field "$deb" "$1"; }
expect_field() {
    local name=$1 want=$2 got
    got=$(field "$name")
    [[ $got == "$want" ]] || fail "$name is '$got', not '$want'"
}
expect_field Package kelmo
expect_field Version "$version"
expect_field Architecture "$arch"
expect_field Section video
[[ $(field Maintainer) == *" <"*@*">" ]] || fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
# The maker's address is a build setting; a package built without one names no homepage.
if [[ -n $site ]]; then
    expect_field Homepage "$site"
else
    [[ -z $(field Homepage 2>/dev/null) ]] || fail "Homepage '$(field Homepage)' without a site address set"
fi
[[ -n $(field Description | tail -n +2) ]] || fail "the Description has no long text"
# Without dpkg-shlibdeps the package would install without Qt.
depends=$(field Depends)
for library in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6; do
    [[ $depends == *"$library "* || $depends == *"$library," || $depends == *"$library" ]] ||
        fail "Depends does not name $library: '$depends'"
done
# The help and web-site items open their targets through xdg-open; Qt's catalogues put its own
# dialogs in the user's language.
expect_field Recommends 'xdg-utils, qt6-translations-l10n'

# The files, without folders, as absolute paths.
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort >"$work/files"
expected=(
    /usr/bin/kelmo
    /usr/bin/kelmo-cli
    /usr/share/applications/com.brindlecraft.kelmo.desktop
    /usr/share/metainfo/com.brindlecraft.kelmo.metainfo.xml
    /usr/share/icons/hicolor/16x16/apps/kelmo.png
    /usr/share/icons/hicolor/32x32/apps/kelmo.png
    /usr/share/icons/hicolor/48x48/apps/kelmo.png
    /usr/share/icons/hicolor/scalable/apps/kelmo.svg
    /usr/share/man/man1/kelmo.1.gz
    /usr/share/man/man1/kelmo-cli.1.gz
    /usr/share/doc/kelmo/kelmo.pdf
    /usr/share/doc/kelmo/kelmo.en.pdf
    /usr/share/doc/kelmo/copyright
    /usr/share/doc/kelmo/changelog.gz
)
for file in "${expected[@]}"; do
    grep -qxF -- "$file" "$work/files" || fail "the package lacks $file"
done
# Anything else is a file installed by mistake (a test program, a build path), except the
# translations' message catalogues.
unexpected=$(grep -vxF -f <(printf '%s\n' "${expected[@]}") "$work/files" |
    grep -vE '^/usr/share/locale/[A-Za-z_@]+/LC_MESSAGES/kelmo\.mo$')
[[ -z $unexpected ]] || fail "the package holds files it should not: $(tr '\n' ' ' <<<"$unexpected")"

# lintian warns on stderr when it runs as root; that is no finding about the package.
if ! lintian --fail-on error --display-info "$deb" >"$work/lintian.log" 2>/dev/null; then
    fail "lintian reports errors:
$(cat "$work/lintian.log")"
else
    echo "lintian: $(grep -c '^W:' "$work/lintian.log") warning(s)"
    grep '^W:' "$work/lintian.log"
fi
# The programs are built with Debian's hardening flags. glibc's checked functions need an
# optimised build, so a debug build folder is let off that one tag.
hardening=$(grep -E '^[EWI]: .*hardening-' "$work/lintian.log")
if [[ $build_type == Debug ]]; then
    hardening=$(grep -v 'hardening-no-fortify-functions' <<<"$hardening")
fi
[[ -z $hardening ]] || fail "lintian finds programs built without hardening:
$hardening"

finish "$(basename "$deb") passes ($(wc -l <"$work/files") files)"
