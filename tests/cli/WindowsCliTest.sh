#!/usr/bin/env bash
# kelmo-cli.exe under wine on a real AVI file made by ffmpeg, checked from the build machine:
# `C:\ビデオ\ä.avi` is patched (ffprobe sees the new FourCC) and `--undo` puts every byte
# back (cmp). The file lives on drive C: of the build's wine prefix, named as a Windows user
# would name it; the name must survive the wide command line and the wide file API.
# Arguments: kelmo-cli.exe, the wine prefix.
set -euo pipefail
exe=$1
export WINEPREFIX=$2 WINEDEBUG=-all
folder="$WINEPREFIX/drive_c/ビデオ"
rm -rf "$folder"
mkdir -p "$folder"
trap 'rm -rf "$folder"' EXIT
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=5 -t 1 -c:v mpeg4 -vtag DIVX \
    "$folder/original.avi"
cp "$folder/original.avi" "$folder/ä.avi"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

version=$(wine "$exe" --version | tr -d '\r')
[[ $version == "kelmo-cli 1.0.3.6" ]] || fail "--version printed '$version'"

wine "$exe" --set-handler XVID --set-compression XVID 'C:\ビデオ\ä.avi' >"$folder/out.txt" 2>&1 ||
    fail "the patch failed: $(cat "$folder/out.txt")"
grep -q 'ä.avi' "$folder/out.txt" || fail "the output does not name the file: $(cat "$folder/out.txt")"
tag=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_tag_string -of csv=p=0 \
    "$folder/ä.avi")
[[ $tag == XVID ]] || fail "ffprobe sees '$tag' after the patch"
! cmp -s "$folder/original.avi" "$folder/ä.avi" || fail "the file did not change"

wine "$exe" --undo >"$folder/out.txt" 2>&1 || fail "--undo failed: $(cat "$folder/out.txt")"
cmp "$folder/original.avi" "$folder/ä.avi" || fail "--undo did not restore every byte"
echo "ok"
