#pragma once

// Synthetic RIFF trees and the AVI header records inside them, for the tests, the fuzz seeds
// and the benchmark's sparse file (kelmo-make-avi). Every size a chunk carries is the length
// of what follows it, so a tree built here is well formed unless a test breaks it on purpose
// with putTag and putLE32 afterwards. Standard library only: the fuzz build has neither Qt
// nor GoogleTest.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

inline void putTag(Bytes& b, std::size_t offset, std::string_view tag) {
    std::memcpy(b.data() + offset, tag.data(), tag.size());
}

inline void putLE32(Bytes& b, std::size_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// The fields of a record in file order, little-endian as RIFF stores them.
class Fields {
public:
    Fields& byte(std::uint8_t value) {
        bytes_.push_back(value);
        return *this;
    }
    Fields& le16(std::uint16_t value) {
        return byte(static_cast<std::uint8_t>(value)).byte(static_cast<std::uint8_t>(value >> 8));
    }
    Fields& le32(std::uint32_t value) {
        return le16(static_cast<std::uint16_t>(value))
            .le16(static_cast<std::uint16_t>(value >> 16));
    }
    // A four-character code: its first four bytes, zero bytes after a shorter one.
    Fields& fourcc(std::string_view code) {
        for (std::size_t i = 0; i < 4; ++i) {
            byte(i < code.size() ? static_cast<std::uint8_t>(code[i]) : 0);
        }
        return *this;
    }
    Fields& fill(std::size_t count, std::uint8_t value = 0) {
        bytes_.insert(bytes_.end(), count, value);
        return *this;
    }
    Fields& append(const Bytes& data) {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return *this;
    }
    // Cuts the record or fills it up to `size` bytes: a header shorter or longer than its
    // structure is how the tests vary the chunk sizes the walk sees.
    Fields& resize(std::size_t size, std::uint8_t value = 0) {
        bytes_.resize(size, value);
        return *this;
    }
    Bytes take() { return std::move(bytes_); }

private:
    Bytes bytes_;
};

// A chunk with its pad byte when the data has an odd length.
inline Bytes chunk(std::string_view tag, const Bytes& data) {
    Fields out;
    out.fourcc(tag).le32(static_cast<std::uint32_t>(data.size())).append(data);
    return (data.size() % 2 != 0 ? out.byte(0) : out).take();
}

inline Bytes list(std::string_view type, std::initializer_list<Bytes> children,
                  std::string_view tag = "LIST") {
    Fields data;
    data.fourcc(type);
    for (const Bytes& child : children) {
        data.append(child);
    }
    return chunk(tag, data.take());
}

inline Bytes riff(std::initializer_list<Bytes> children, std::string_view form = "AVI ") {
    return list(form, children, "RIFF");
}

inline Bytes junk(std::size_t size) {
    return chunk("JUNK", Bytes(size, 0));
}

// MainAVIHeader; the fields left out are zero.
struct MainHeader {
    std::uint32_t microSecPerFrame = 0;
    std::uint32_t streams = 0;
    std::uint32_t width = 0, height = 0;
    std::size_t size = 56;
};

inline Bytes avih(const MainHeader& h = {}) {
    Fields f;
    f.le32(h.microSecPerFrame).fill(20).le32(h.streams).fill(4).le32(h.width).le32(h.height);
    return chunk("avih", f.fill(16).resize(h.size).take());
}

// AVIStreamHeader; the fields left out (flags, priority, language, initial frames, start,
// length, suggested buffer size) are zero.
struct StreamHeader {
    std::string_view type = {};     // "vids", "auds"
    std::string_view handler = {};  // zero bytes when empty
    std::uint32_t scale = 0;
    std::uint32_t rate = 0;
    std::int32_t quality = 0;
    std::uint32_t sampleSize = 0;
    std::int16_t frame[4] = {};  // left, top, right, bottom
    std::size_t size = 56;
};

inline Bytes strh(const StreamHeader& h) {
    Fields f;
    f.fourcc(h.type).fourcc(h.handler).fill(12).le32(h.scale).le32(h.rate).fill(12);
    f.le32(static_cast<std::uint32_t>(h.quality)).le32(h.sampleSize);
    for (const std::int16_t side : h.frame) {
        f.le16(static_cast<std::uint16_t>(side));
    }
    return chunk("strh", f.resize(h.size).take());
}

// BITMAPINFOHEADER, the format of a video stream; the fields after the image size are zero.
struct BitmapHeader {
    std::int32_t width = 0, height = 0;
    std::uint16_t planes = 0;
    std::uint16_t bitCount = 0;
    std::string_view compression = {};
    std::uint32_t imageSize = 0;
    std::size_t size = 40;
};

inline Bytes strf(const BitmapHeader& h) {
    Fields f;
    f.le32(40).le32(static_cast<std::uint32_t>(h.width)).le32(static_cast<std::uint32_t>(h.height));
    f.le16(h.planes).le16(h.bitCount).fourcc(h.compression).le32(h.imageSize).fill(16);
    return chunk("strf", f.resize(h.size).take());
}

// WAVEFORMATEX of PCM audio, the format of an audio stream.
inline Bytes pcmFormat(std::uint16_t channels, std::uint32_t samplesPerSec,
                       std::uint16_t bitsPerSample) {
    const auto blockAlign = static_cast<std::uint16_t>(channels * bitsPerSample / 8);
    Fields f;
    f.le16(1).le16(channels).le32(samplesPerSec).le32(samplesPerSec * blockAlign);
    return chunk("strf", f.le16(blockAlign).le16(bitsPerSample).le16(0).take());
}

}  // namespace fixtures
