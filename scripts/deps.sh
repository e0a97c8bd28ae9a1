#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing KELMO need; with
# --windows, also those of the Windows build (scripts/build-windows.sh): the mingw-w64 cross
# compiler, wine to run the tests, zip for the package and NSIS for the installer.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins qt6-translations-l10n
    libgtest-dev libgmock-dev
    libcli11-dev
    liburing-dev
    gettext locales
    ffmpeg
    xvfb xauth x11-utils libxcb1-dev
    openbox xdotool
    weston qt6-wayland
    fonts-noto-cjk
    time
    strace
    poppler-utils
    help2man man-db
    desktop-file-utils appstream
    dpkg-dev file lintian
    clang libfuzzer-14-dev libclang-rt-14-dev
)
if [[ ${1:-} == --windows ]]; then
    packages+=(mingw-w64 g++-mingw-w64-x86-64-posix googletest wine wine64 zip nsis)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The tests run under ja_JP.UTF-8. The program picks its catalogue from the variables and does
# not need the locale, but the Qt programs and the tools the tests start behave best when it
# exists; generating it needs root, so others go without.
if [[ $(id -u) -eq 0 ]] && ! locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'; then
    sed -i 's/^# *\(ja_JP\.UTF-8 UTF-8\)$/\1/' /etc/locale.gen
    grep -qx 'ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' >>/etc/locale.gen
    locale-gen
fi
