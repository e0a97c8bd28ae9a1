/*
 * Serves positioned reads by copying from a borrowed span; a read running past the end is
 * shortened, not refused.
 */
#pragma once

#include <algorithm>
#include <cstring>
#include <span>

#include "core/avi/ByteReader.h"

namespace kelmo::avi {

// Bytes already in memory (tests, fuzzing). The bytes must outlive the reader.
class MemoryByteReader : public ByteReader {
public:
    explicit MemoryByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }

    std::size_t readAt(std::int64_t offset, std::uint8_t* out, std::size_t n) override {
        // Must come first: a start beyond the end would make the unsigned subtraction below wrap.
        if (offset < 0 || offset >= size()) {
            return 0;
        }
        const std::size_t start = static_cast<std::size_t>(offset);
        // With 10 bytes held, asking for 8 at offset 6 gives 4.
        const std::size_t count = std::min(n, bytes_.size() - start);
        std::memcpy(out, bytes_.data() + start, count);
        return count;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

}  // namespace kelmo::avi
