#!/usr/bin/env bash
# kelmo-cli.exe under wine on a real AVI file made by ffmpeg, checked from the build machine:
# `C:\ビデオ\ä.avi` is patched (ffprobe sees the new FourCC) and `--undo` puts every byte
# back (cmp). The file lives on drive C: of the build's wine prefix, named as a Windows user
# would name it; the name must survive the wide command line and the wide file API.
# Arguments: kelmo-cli.exe, the wine prefix, a DLL that leaves a mark when it is loaded
# (PlantedLibrary.cpp).
set -euo pipefail
exe=$1
planted=$3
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

version=$(wine "$exe" --version | tr -d '\r' | tail -n 1)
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

# -r does not follow a link to a folder above (wine shows the build machine's symbolic links
# to folders as reparse points): one row for the one file, not one per turn of the loop.
mkdir "$folder/tree"
cp "$folder/original.avi" "$folder/tree/only.avi"
ln -s .. "$folder/tree/loop"
wine "$exe" -r -n 'C:\ビデオ\tree' >"$folder/out.txt" 2>&1 || fail "-r -n failed: $(cat "$folder/out.txt")"
rows=$(grep -c 'only.avi' "$folder/out.txt" || true)
[[ $rows == 1 ]] || fail "-r through a link loop gave $rows rows: $(cat "$folder/out.txt")"

# The shell leaves wildcards to the program, which expands them itself.
wine "$exe" -n 'C:\ビデオ\tree\*.avi' 'C:\ビデオ\?riginal.avi' >"$folder/out.txt" 2>&1 ||
    fail "-n with wildcards failed: $(cat "$folder/out.txt")"
grep -q 'C:\\ビデオ\\tree\\only.avi' "$folder/out.txt" &&
    grep -q 'C:\\ビデオ\\original.avi' "$folder/out.txt" ||
    fail "the wildcards did not name the files: $(cat "$folder/out.txt")"
# A DLL named after a system library and put beside the program (a download folder holding
# both) is not loaded, neither for --version nor for a run over a file.
mkdir "$folder/bin"
cp "$exe" "$folder/bin/kelmo-cli.exe"
for name in USERENV.dll VERSION.dll; do
    cp "$planted" "$folder/bin/$name"
done
wine 'C:\ビデオ\bin\kelmo-cli.exe' --version >/dev/null || fail "--version failed beside the planted DLLs"
wine 'C:\ビデオ\bin\kelmo-cli.exe' -n 'C:\ビデオ\original.avi' >/dev/null ||
    fail "-n failed beside the planted DLLs"
for name in USERENV.dll VERSION.dll; do
    [[ ! -e $folder/bin/$name.loaded ]] || fail "kelmo-cli.exe loaded the $name put beside it"
done
echo "ok"
