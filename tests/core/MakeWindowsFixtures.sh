#!/usr/bin/env bash
# Makes the AVI files that the tests under wine patch, on the build machine, where ffmpeg
# runs: drive C: of the wine prefix gets kelmo-fixtures\<FourCC>.avi, the files
# fixtures::makeFfmpegAvi hands out there (tests/support/AviFixtures.h), made by the same
# ffmpeg command as on Linux. Argument: the wine prefix.
set -euo pipefail
folder=$1/drive_c/kelmo-fixtures
mkdir -p "$folder"
for vtag in XVID DIVX FMP4 DIV3 DX50; do
    [[ -s $folder/$vtag.avi ]] && continue
    codec=mpeg4
    [[ $vtag == DIV3 ]] && codec=msmpeg4
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=5 -t 1 -c:v "$codec" \
        -vtag "$vtag" -f avi "$folder/$vtag.avi.part"
    mv "$folder/$vtag.avi.part" "$folder/$vtag.avi"
done
