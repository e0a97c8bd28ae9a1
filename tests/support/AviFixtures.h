#pragma once

// Small AVI files for tests: a synthetic header in the common layout (built by RiffBuilder.h,
// which the tests also use for other layouts), and real files made by ffmpeg from its test
// sources. Header-only so every test binary can use it.

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "RiffBuilder.h"

namespace fixtures {

// A 256-byte file whose first 212 bytes are an AVI header in the layout the patcher
// expects, with `handler` (4 bytes, zero bytes allowed) at 112, `compression` at 188 and
// the bit count 24 (and 0xAB as its high byte, which must never change) at 186. Every other
// byte of the records, and the 44 bytes after the header list, are 0x5A.
inline Bytes aviHeader(std::string_view handler, std::string_view compression = "XVID") {
    constexpr std::uint8_t filler = 0x5A;
    const Bytes streamHeader = Fields().fourcc("vids").fourcc(handler).resize(56, filler).take();
    const Bytes videoFormat = Fields()
                                  .le32(40)
                                  .fill(10, filler)
                                  .byte(24)
                                  .byte(0xAB)
                                  .fourcc(compression)
                                  .resize(40, filler)
                                  .take();
    return riff(
        {list("hdrl", {chunk("avih", Bytes(56, filler)),
                       list("strl", {chunk("strh", streamHeader), chunk("strf", videoFormat)})}),
         Bytes(44, filler)});
}

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

inline Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string fourAt(const Bytes& b, std::size_t offset) {
    return b.size() >= offset + 4 ? std::string(reinterpret_cast<const char*>(b.data() + offset), 4)
                                  : std::string();
}

#ifndef _WIN32
// What follows runs shell commands and ffmpeg, which the tests under wine do not have: their
// files are made on the build machine before they run (scripts/test-windows.sh).

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kelmo-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        // Give write permission back first, so read-only fixtures can be removed too.
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            ::chmod(it->path().c_str(), 0700);
        }
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// A one-second AVI made by ffmpeg with `vtag` as its FourCC (at 112 and 188): MPEG-4 Part 2,
// or MS-MPEG4 v3 for the old DivX ;-) codes, which ffmpeg's muxer only takes from that codec.
inline void makeFfmpegAvi(const std::filesystem::path& path, const std::string& vtag) {
    const std::string codec = vtag.starts_with("DIV") && vtag != "DIVX" ? "msmpeg4" : "mpeg4";
    const std::string cmd =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=5 -t 1 -c:v " + codec +
        " -vtag " + vtag + " " + shellQuote(path.string());
    if (run(cmd) != 0) {
        throw std::runtime_error("ffmpeg failed: " + cmd);
    }
}

// Runs `command` and returns what it printed on its standard output.
inline std::string outputOf(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) {
        out += buf;
    }
    ::pclose(pipe);
    return out;
}

// What ffprobe says the codec tag of the video stream `index` (the first by default) is.
inline std::string ffprobeCodecTag(const std::filesystem::path& path, int index = 0) {
    std::string out =
        outputOf("ffprobe -v error -select_streams v:" + std::to_string(index) +
                 " -show_entries stream=codec_tag_string -of csv=p=0 " + shellQuote(path.string()));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

// The checksums of every decoded frame of the first video stream: the same frames before and
// after a relabel show that the picture data was not touched.
inline std::string decodedFrameSums(const std::filesystem::path& path) {
    return outputOf("ffmpeg -nostdin -v error -i " + shellQuote(path.string()) +
                    " -map 0:v:0 -f framemd5 - | grep -v '^#'");
}

// An AVI made by ffmpeg from `inputsAndMaps`: lavfi inputs, maps and per-stream options.
inline void makeFfmpegAviFrom(const std::filesystem::path& path, const std::string& inputsAndMaps) {
    const std::string cmd =
        "ffmpeg -nostdin -v error -y " + inputsAndMaps + " -t 1 " + shellQuote(path.string());
    if (run(cmd) != 0) {
        throw std::runtime_error("ffmpeg failed: " + cmd);
    }
}

#endif  // _WIN32

}  // namespace fixtures
