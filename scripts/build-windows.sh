#!/usr/bin/env bash
# Builds KELMO for 64-bit Windows with the mingw-w64 cross compiler (the `windows` preset,
# build/windows) and packs build/windows/kelmo-<version>-windows-x86_64.zip: one folder with
# the executables, the catalogues under share/locale beside them, the licences and whatever
# else they need, so that a Windows user unzips it and runs the programs. Beside it goes the
# per-user installer of the same folder, kelmo-<version>-windows-x86_64-setup.exe, made by
# NSIS (packaging/windows/make-installer.sh). Installs what is missing
# first (scripts/deps.sh --windows). Qt for mingw-w64 comes from the archive named by
# KELMO_QT_MINGW_ARCHIVE (cmake/WindowsQt.cmake), needed by the first build only.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --windows

# kelmo.exe's help PDFs and images are rendered by a kelmo-render built for this machine
# (KELMO_HOST_RENDER, by default the dev build's), and its window test under wine drives it
# with the dev build's X helpers.
cmake --preset dev >/dev/null
cmake --build --preset dev --target kelmo-render kelmo-xwindow kelmo-dragsource

cmake --preset windows
cmake --build --preset windows -j "$(nproc)"

version=$(sed -n 's/^project(kelmo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
build=build/windows
name=kelmo-$version
stage=$build/stage/$name
rm -rf "$build/stage"
# kelmo-cli.exe at the top, share/locale/<language>/LC_MESSAGES/kelmo.mo under it: where the
# programs look for their catalogues (core/i18n/Translation.cpp, from the executable's folder).
cmake --install "$build" --prefix "$stage" --strip

zip_file=$build/$name-windows-x86_64.zip
rm -f "$zip_file"
(cd "$build/stage" && zip -qr "../$name-windows-x86_64.zip" "$name")
echo "$zip_file"

setup_file=$build/$name-windows-x86_64-setup.exe
rm -f "$setup_file"
packaging/windows/make-installer.sh "$stage" "$version" "$build/src/gui/kelmo.ico" "$setup_file"
echo "$setup_file"
