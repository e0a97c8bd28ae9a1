#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelmo {

// Unsigned integers as the file formats store them: RIFF, the version block and the second
// start's message are little-endian, ELF headers and message catalogues come in either
// order. Callers have checked that the bytes are there.

// `width` bytes (at most 8) at `p`, least significant first when `littleEndian`.
constexpr std::uint64_t ReadUnsigned(const std::uint8_t* p, std::size_t width, bool littleEndian) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const std::size_t shift = littleEndian ? i : width - 1 - i;
        value |= static_cast<std::uint64_t>(p[i]) << (8 * shift);
    }
    return value;
}

constexpr std::uint16_t ReadLittleEndian16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(ReadUnsigned(p, 2, true));
}

constexpr std::uint32_t ReadLittleEndian32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(ReadUnsigned(p, 4, true));
}

// The same over text bytes.
inline std::uint32_t ReadLittleEndian32(std::string_view bytes, std::size_t offset) {
    return ReadLittleEndian32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + offset);
}

}  // namespace kelmo
