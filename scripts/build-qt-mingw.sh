#!/usr/bin/env bash
# Builds the Qt that the Windows build links against, from Debian's own qt6-base source, and
# packs it as the archive scripts/build-windows.sh takes through KELMO_QT_MINGW_ARCHIVE:
#
#   scripts/build-qt-mingw.sh [WORK_FOLDER]
#   KELMO_QT_MINGW_ARCHIVE=WORK_FOLDER/qt6-base-<version>-mingw-w64-x86_64.tar.xz \
#       scripts/build-windows.sh
#
# WORK_FOLDER (default build/qt-mingw) holds the source, the build and the archive; about
# 6 GB, and about 70 minutes on 2 cores. Needs root or sudo for apt-get.
#
# - The source is the qt6-base source package of the Qt 6 installed here (qt6-base-dev),
#   fetched by apt-get source from Debian's archive through lists kept in WORK_FOLDER (the
#   system's apt setup is not changed), with Debian's patches applied; host and target Qt
#   must be the same version, because the host's moc, rcc and uic build the target.
# - One patch of ours, packaging/windows/qt6-base-6.4.2-mingw-no-wintab.patch: the dfsg
#   source has no wintab.h, so tablet input is left out of the Windows platform plugins, and
#   an OpenGL-only block is guarded by the opengl feature. THIRD-PARTY.txt, shipped with the
#   programs, names it.
# - Modules: Core, Gui, Widgets, Network (named pipes for the second start), Test; the
#   features KELMO does not use are off, which also keeps the build short.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mkdir -p "${1:-$root/build/qt-mingw}" && cd "${1:-$root/build/qt-mingw}" && pwd)
patch_file=$root/packaging/windows/qt6-base-6.4.2-mingw-no-wintab.patch
triplet=x86_64-w64-mingw32

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)

"$root/scripts/deps.sh" --windows
missing=()
for p in qt6-base-dev-tools dpkg-dev xz-utils patch; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends \
        "${missing[@]}"
fi

version=$(dpkg-query -W -f='${Version}' qt6-base-dev)  # e.g. 6.4.2+dfsg-10
upstream=${version%%+*}
upstream=${upstream%%-*}
archive=$work/qt6-base-$upstream-mingw-w64-x86_64.tar.xz
if [[ $upstream != 6.4.2 ]]; then
    echo "build-qt-mingw: the patch is written for Qt 6.4.2; the Qt here is $version" >&2
    exit 1
fi

# The source, through apt lists of our own: deb-src lines for this release's suites.
. /etc/os-release
apt_dir=$work/apt
mkdir -p "$apt_dir/lists/partial"
cat >"$apt_dir/sources.list" <<EOF
deb-src http://deb.debian.org/debian $VERSION_CODENAME main
deb-src http://deb.debian.org/debian $VERSION_CODENAME-updates main
deb-src http://deb.debian.org/debian-security $VERSION_CODENAME-security main
EOF
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=-"
    -o "Dir::State::Lists=$apt_dir/lists")
[[ $(id -u) -ne 0 ]] || apt_options+=(-o APT::Sandbox::User=root)
source_dir=$work/qt6-base-$upstream
if [[ ! -f $source_dir/.kelmo-patched ]]; then
    rm -rf "$source_dir" "$work"/qt6-base_*
    "${sudo_cmd[@]}" apt-get "${apt_options[@]}" update
    (cd "$work" && apt-get "${apt_options[@]}" source --only-source "qt6-base=$version")
    mv "$work/qt6-base-$upstream+dfsg" "$source_dir"
    patch -d "$source_dir" -p1 --forward <"$patch_file"
    touch "$source_dir/.kelmo-patched"
fi

cat >"$work/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $triplet-gcc-posix)
set(CMAKE_CXX_COMPILER $triplet-g++-posix)
set(CMAKE_RC_COMPILER $triplet-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triplet)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

build=$work/build
cmake -G Ninja -S "$source_dir" -B "$build" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" \
    -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_opengl=OFF -DFEATURE_dbus=OFF -DFEATURE_concurrent=OFF \
    -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF -DFEATURE_openssl=OFF
nice -n 10 cmake --build "$build" -j "$(nproc)"

prefix=$work/install/qt6-mingw
rm -rf "$work/install"
cmake --install "$build" --prefix "$prefix" >/dev/null
tar -C "$work/install" -cJf "$archive" qt6-mingw
echo "build-qt-mingw: $archive"
