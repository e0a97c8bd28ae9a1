#!/usr/bin/env python3
"""Writes a valid AVI file whose video stream header lies past the first megabyte.

Usage: bench/make-sparse-avi.py PATH [SIZE]   (SIZE in bytes, default 4 GiB)

The header list holds the main header, an audio stream list padded to about 1 MiB by a JUNK
chunk inside it, and then the video stream list (handler and compression "XVID", 24 bits per
pixel). The movie list follows and ends where the RIFF chunk ends; its data is one JUNK chunk,
so the file stays a well-formed RIFF tree while the rest is a hole. The file is extended to
SIZE with truncate, so only its first megabyte takes disk space whatever its size. The RIFF
size covers as much of the file as a 32-bit size allows without running past it.

Prints the absolute offsets of the video fields the patcher rewrites.
"""

import struct
import sys

# The whole audio "LIST strl" chunk, header included: about 1 MiB. Its JUNK chunk stays just
# under 1,000,000 bytes, because ffmpeg takes a larger chunk inside the header list for a
# broken header and stops reading the header there; below it, ffprobe sees both streams.
AUDIO_LIST_SIZE = 1_000_000
WIDTH, HEIGHT = 64, 48


def chunk(tag, data):
    pad = b"\0" if len(data) % 2 else b""
    return tag + struct.pack("<I", len(data)) + data + pad


def main_header():
    # MainAVIHeader: 56 bytes.
    return struct.pack(
        "<10I4I",
        40000,  # dwMicroSecPerFrame: 25 frames per second
        0,  # dwMaxBytesPerSec
        0,  # dwPaddingGranularity
        0,  # dwFlags
        0,  # dwTotalFrames
        0,  # dwInitialFrames
        2,  # dwStreams
        0,  # dwSuggestedBufferSize
        WIDTH,
        HEIGHT,
        0, 0, 0, 0,  # dwReserved
    )


def stream_header(kind, handler, scale, rate, sample_size, frame):
    # AVIStreamHeader: 56 bytes.
    return kind + handler + struct.pack(
        "<IHHIIIIIIiI4h",
        0,  # dwFlags
        0,  # wPriority
        0,  # wLanguage
        0,  # dwInitialFrames
        scale,
        rate,
        0,  # dwStart
        0,  # dwLength
        0,  # dwSuggestedBufferSize
        -1,  # dwQuality
        sample_size,
        *frame,
    )


def audio_list():
    strh = chunk(b"strh", stream_header(b"auds", b"\0\0\0\0", 4, 176400, 4, (0, 0, 0, 0)))
    # WAVEFORMATEX for 16-bit stereo PCM at 44.1 kHz: 18 bytes.
    strf = chunk(b"strf", struct.pack("<HHIIHHH", 1, 2, 44100, 176400, 4, 16, 0))
    junk_size = AUDIO_LIST_SIZE - 12 - len(strh) - len(strf) - 8
    return chunk(b"LIST", b"strl" + strh + strf + chunk(b"JUNK", bytes(junk_size)))


def video_list():
    strh = chunk(b"strh", stream_header(b"vids", b"XVID", 1, 25, 0, (0, 0, WIDTH, HEIGHT)))
    # BITMAPINFOHEADER: 40 bytes.
    bitmap = struct.pack("<IiiHH4sIiiII", 40, WIDTH, HEIGHT, 1, 24, b"XVID",
                         WIDTH * HEIGHT * 3, 0, 0, 0, 0)
    return chunk(b"LIST", b"strl" + strh + chunk(b"strf", bitmap))


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip().splitlines()[2])
    path = sys.argv[1]
    size = int(sys.argv[2]) if len(sys.argv) == 3 else 4 << 30

    audio = audio_list()
    hdrl = chunk(b"LIST", b"hdrl" + chunk(b"avih", main_header()) + audio + video_list())
    movi_at = 12 + len(hdrl)
    minimum = movi_at + 12 + 8
    if size < minimum:
        sys.exit(f"SIZE must be at least {minimum}")

    # An even RIFF size, so that no pad byte is due after the RIFF chunk.
    riff_size = min(size - 8, 0xFFFFFFFF) & ~1
    riff_end = 8 + riff_size
    movi_junk = riff_end - (movi_at + 12 + 8)
    head = (b"RIFF" + struct.pack("<I", riff_size) + b"AVI " + hdrl + b"LIST" +
            struct.pack("<I", riff_end - (movi_at + 8)) + b"movi" + b"JUNK" +
            struct.pack("<I", movi_junk))
    with open(path, "wb") as out:
        out.write(head)
        out.truncate(size)

    strh_data = 12 + 12 + 8 + 56 + len(audio) + 12 + 8
    strf_data = strh_data + 56 + 8
    print(f"handler {strh_data + 4} bit count {strf_data + 14} compression {strf_data + 16}")


if __name__ == "__main__":
    main()
