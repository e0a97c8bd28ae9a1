// Writes synthetic AVI files built by RiffBuilder.h:
//   kelmo-make-avi seeds DIR     the RIFF header walk's fuzz seeds, one file per layout
//                                (scripts/fuzz-seeds.sh)
//   kelmo-make-avi sparse PATH   a sparse 4 GiB AVI whose video stream list lies past the
//                                first megabyte (bench/run.sh, FileWalk.SparseBenchmarkFile)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "AviFixtures.h"
#include "RiffBuilder.h"

namespace {

using namespace fixtures;

// A video stream list with a bare bitmap header: bit count 24, no picture size.
Bytes videoList(std::string_view handler, std::string_view compression) {
    return list("strl", {strh({.type = "vids", .handler = handler}),
                         strf(BitmapHeader{.bitCount = 24, .compression = compression})});
}

// A stream header and a wave format, both zero but for the stream type.
Bytes audioList() {
    return list("strl", {strh({.type = "auds"}), chunk("strf", Bytes(18, 0))});
}

Bytes movi() {
    return list("movi", {chunk("00dc", Bytes(16, 0))});
}

void writeSeeds(const std::filesystem::path& dir) {
    const Bytes commonHeaders = list("hdrl", {avih(), videoList("XVID", "XVID")});
    const std::pair<const char*, Bytes> seeds[] = {
        {"common.avi", riff({commonHeaders, movi()})},
        // Refused at its form type.
        {"wave.avi", riff({commonHeaders, movi()}, "WAVE")},
        {"audio-first.avi",
         riff({list("hdrl", {avih(), audioList(), videoList("DIVX", "DX50")}), movi()})},
        // Odd-sized chunks with their pad bytes, before and inside the header list.
        {"junk-odd.avi",
         riff({junk(3),
               list("hdrl", {avih(), junk(5), videoList("DIV3", "DIV3"), list("odml", {junk(4)})}),
               movi()})},
        // No movie list; the first of the two video streams is the one patched.
        {"two-videos.avi",
         riff({list("hdrl", {avih(), videoList("3IV2", "3IV2"), videoList("XVID", "XVID")})})},
        // Refused: the movie data comes before the header list.
        {"movi-first.avi", riff({movi(), commonHeaders})},
    };
    std::filesystem::create_directories(dir);
    for (const auto& [name, bytes] : seeds) {
        writeFile(dir / name, bytes);
    }
}

// The header list holds the main header, an audio stream list padded to 1,000,000 bytes by a
// JUNK chunk inside it, and then the video stream list (handler and compression "XVID", 24
// bits per pixel). The movie list follows and ends where the RIFF chunk ends; its data is one
// JUNK chunk whose data is never written, so the file stays a well-formed RIFF tree while all
// but its first megabyte is a hole. The RIFF size covers as much of the file as a 32-bit size
// allows without running past it, and is even, so that no pad byte is due after it.
void writeSparse(const std::filesystem::path& path) {
    constexpr std::uint64_t fileSize = std::uint64_t{4} << 30;
    // The whole audio stream list, header included. Its JUNK chunk stays just under 1,000,000
    // bytes, because ffmpeg takes a larger chunk inside the header list for a broken header
    // and stops reading the header there; below it, ffprobe sees both streams.
    constexpr std::size_t audioListSize = 1'000'000;
    constexpr std::uint16_t width = 64;
    constexpr std::uint16_t height = 48;

    const Bytes audioHeader =
        strh({.type = "auds", .scale = 4, .rate = 176400, .quality = -1, .sampleSize = 4});
    const Bytes audioFormat = pcmFormat(2, 44100, 16);
    const Bytes audio =
        list("strl", {audioHeader, audioFormat,
                      junk(audioListSize - 12 - audioHeader.size() - audioFormat.size() - 8)});
    const Bytes video = list("strl", {strh({.type = "vids",
                                            .handler = "XVID",
                                            .scale = 1,
                                            .rate = 25,
                                            .quality = -1,
                                            .frame = {0, 0, width, height}}),
                                      strf(BitmapHeader{.width = width,
                                                        .height = height,
                                                        .planes = 1,
                                                        .bitCount = 24,
                                                        .compression = "XVID",
                                                        .imageSize = width * height * 3})});
    const Bytes headers = list(
        "hdrl", {avih({.microSecPerFrame = 40000, .streams = 2, .width = width, .height = height}),
                 audio, video});

    const std::uint64_t riffEnd =
        8 + (std::min<std::uint64_t>(fileSize - 8, 0xFFFFFFFF) & ~std::uint64_t{1});
    const std::uint64_t moviAt = 12 + headers.size();
    writeFile(path, Fields()
                        .fourcc("RIFF")
                        .le32(static_cast<std::uint32_t>(riffEnd - 8))
                        .fourcc("AVI ")
                        .append(headers)
                        .fourcc("LIST")
                        .le32(static_cast<std::uint32_t>(riffEnd - (moviAt + 8)))
                        .fourcc("movi")
                        .fourcc("JUNK")
                        .le32(static_cast<std::uint32_t>(riffEnd - (moviAt + 12 + 8)))
                        .take());
    std::filesystem::resize_file(path, fileSize);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view what = argc == 3 ? argv[1] : "";
    if (what != "seeds" && what != "sparse") {
        std::fprintf(stderr, "usage: kelmo-make-avi seeds DIR | sparse PATH\n");
        return 2;
    }
    try {
        if (what == "seeds") {
            writeSeeds(argv[2]);
        } else {
            writeSparse(argv[2]);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelmo-make-avi: %s\n", e.what());
        return 1;
    }
    return 0;
}
