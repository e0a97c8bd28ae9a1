#!/usr/bin/env bash
# Makes the seed inputs of the fuzz targets in DIR/<target>/: small synthetic AVI headers in
# several layouts and the first kilobytes of AVI files made by ffmpeg, small MP4 and QuickTime
# movies, sample INI files, ELF objects carrying a version block, a sample journal, integer
# texts and the messages a second start sends. Safe to run again. The synthetic AVI headers are written by kelmo-make-avi
# (tests/support), which it builds in the fuzz preset's build folder.
# Usage: scripts/fuzz-seeds.sh DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: scripts/fuzz-seeds.sh DIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Little-endian integers and zero bytes.
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }
zeros() { head -c "$1" /dev/zero; }

avi_seeds() {
    local d=$out/avi_header_fuzzer
    mkdir -p "$d"
    # The synthetic layouts: common, wave, audio-first, junk-odd, two-videos, movi-first.
    (cd "$root" && cmake --preset fuzz >/dev/null &&
        cmake --build --preset fuzz --target kelmo-make-avi >/dev/null)
    "$root/build/fuzz/tests/support/kelmo-make-avi" seeds "$d"

    if command -v ffmpeg >/dev/null; then
        ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=5 -t 1 -c:v mpeg4 \
            -vtag XVID "$work/xvid.avi"
        ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=5 \
            -f lavfi -i sine=frequency=440:sample_rate=8000 -map 1:a -map 0:v -t 1 \
            -c:a pcm_s16le -c:v mpeg4 -vtag DIVX "$work/audio-first.avi"
        # Only the header matters; the movie data would only slow the fuzzer.
        head -c 8192 "$work/xvid.avi" >"$d/ffmpeg-xvid.avi"
        head -c 16384 "$work/audio-first.avi" >"$d/ffmpeg-audio-first.avi"
    fi
}

ini_seeds() {
    local d=$out/ini_file_fuzzer
    mkdir -p "$d"
    # Each input is "<section>\0<key>\0<value>\0<document>".
    printf 'alice\0DescCode1\0 1 \0; written by hand\n[alice]\nDescCode1=0\nUsedCode1=1\n' \
        >"$d/replace.ini"
    printf 'Bob\0ForceMSMP4\0001\0[Other]\r\nx=1\r\n\r\n[bob]\r\nk=2\r\n\r\n[Third]\r\ny=3' \
        >"$d/crlf-insert.ini"
    printf 'new\0k\0v\0\xef\xbb\xbf[s]\na = b\n; comment\nnot a key\n[s]\na=second' \
        >"$d/bom-new-section.ini"
    printf 'S\0DescCode1Text\0\xe3\x81\x82\0[s]\nDescCode1=-1\nDescCode1Text=MP4S' \
        >"$d/typed-text.ini"
    printf '\0\0\0' >"$d/empty.ini"
}

version_block_seeds() {
    local d=$out/version_block_fuzzer
    mkdir -p "$d"
    entry() {
        le16 "${#1}"
        le16 "${#2}"
        printf '%s%s' "$1" "$2"
    }
    {
        printf 'KELMOVI1'
        le16 4
        entry '\' "$(zeros 52 | tr '\0' 'F')"
        # Japanese (0x0411) in code page 932 (0x03A4).
        { le16 24; le16 4; printf '\\VarFileInfo\\Translation\x11\x04\xa4\x03'; }
        entry '\StringFileInfo\041103A4\FileVersion' '1.0.3.6'
        entry '\StringFileInfo\041103A4\FileDescription' ''
    } >"$work/block"
    cp "$work/block" "$d/block.bin"
    if command -v g++ >/dev/null && command -v objcopy >/dev/null; then
        g++ -x c++ -c /dev/null -o "$work/empty.o"
        objcopy --add-section .kelmo.version="$work/block" "$work/empty.o" "$d/elf64.o"
        objcopy -O elf32-i386 "$d/elf64.o" "$d/elf32.o"
    fi
}

journal_seeds() {
    local d=$out/journal_fuzzer
    mkdir -p "$d"
    {
        printf '# kelmo journal 1\n'
        printf 'R\t20240501T101500Z-4242-000001-9f3a01bc\tpatch\t1714558500\t/videos/a%%20b.avi'
        printf '\t2049\t131\t4096\t112\t58564944\t44495658\n'
        printf 'R\t20240501T101500Z-4242-000001-9f3a01bc\tpatch\t1714558500\t/videos/c.avi'
        printf '\t2049\t132\t8192\t188\t5856\t4458\n'
        printf 'U\t20240501T101500Z-4242-000001-9f3a01bc\t20240501T101600Z-4243-000001-00000001'
        printf '\t1714558560\n'
        printf 'R\t20240501T101600Z-4243-000001-00000001\tundo\t1714558560\t/videos/c.avi'
        printf '\t2049\t132\t8192\t188\t4458\t5856\n'
        printf 'R\ttorn\tpatch\t17'
    } >"$d/journal.tsv"
    printf '# kelmo journal 2\nR\tx\n' >"$d/other-version.tsv"
}

integer_seeds() {
    local d=$out/integer_text_fuzzer
    mkdir -p "$d"
    local i=0 text
    for text in '0x20' '$FFFFFFFF' '-2147483648' '  +12' 'x1f' '-$1' '2147483648' '00012'; do
        printf '%s' "$text" >"$d/$i.txt"
        i=$((i + 1))
    done
}

code_text_seeds() {
    local d=$out/code_text_fuzzer
    mkdir -p "$d"
    local i=0 text
    for text in 'DX50' 'MP4 ' '    ' 'AB' '16' '$FF' '256' 'DX50 mp4v,M4S2' ' , XVIX ,' 'DX50 AB'; do
        printf '%s' "$text" >"$d/$i.txt"
        i=$((i + 1))
    done
}

forwarded_paths_seeds() {
    local d=$out/forwarded_paths_fuzzer
    mkdir -p "$d"
    # The message carrying the given paths: magic, version, size, count, then each path's
    # length and bytes.
    message() {
        local size=20 path
        for path in "$@"; do size=$((size + 4 + ${#path})); done
        printf 'KELMOFWD'
        le32 1
        le32 "$size"
        le32 $#
        for path in "$@"; do
            le32 "${#path}"
            printf '%s' "$path"
        done
    }
    message >"$d/empty.msg"
    message /home/alice/videos/a.avi '/tmp/with space.avi' >"$d/two.msg"
    LC_ALL=C message $'/v/\xe3\x81\x82\n.avi' >"$d/bytes.msg"
    printf 'KELMOFWD' >"$d/header-only.msg"
}

mp4_seeds() {
    local d=$out/mp4_walk_fuzzer
    mkdir -p "$d"
    # The synthetic movies kept with the regressions (tests/support/Mp4Builder.h made them).
    cp "$root"/tests/fuzz/regressions/mp4_walk_fuzzer/*.mp4 "$d/"
    if command -v ffmpeg >/dev/null; then
        local src=(-f lavfi -i testsrc=size=32x32:rate=5 -t 1 -g 3)
        ffmpeg -nostdin -v error -y "${src[@]}" -c:v libx265 -tag:v hev1 \
            -x265-params log-level=none -movflags +faststart "$d/ffmpeg-hev1.mp4"
        ffmpeg -nostdin -v error -y "${src[@]}" -c:v libx264 -tag:v avc3 -bsf:v dump_extra \
            -f mov "$d/ffmpeg-avc3.mov"
        ffmpeg -nostdin -v error -y "${src[@]}" -c:v libx264 \
            -movflags +frag_keyframe+empty_moov "$d/ffmpeg-fragmented.mp4"
    fi
}

avi_seeds
mp4_seeds
ini_seeds
version_block_seeds
journal_seeds
integer_seeds
forwarded_paths_seeds
code_text_seeds
