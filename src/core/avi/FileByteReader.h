#pragma once

#include <array>
#include <optional>
#include <span>

#include "core/avi/ByteReader.h"

namespace kelmo {
class SystemFile;
}

namespace kelmo::avi {

// An open file of a known size, read through one window of up to kWindowSize bytes. The
// window is filled by one positioned read at the first access (kFirstFillSize bytes) and again
// only when a read falls outside it; a read larger than the window goes to the file directly. A
// common file's header and the field span the patcher reads back lie in the first window: one read
// system call for the whole walk and the read-back.
class FileByteReader : public ByteReader {
public:
    static constexpr std::size_t kWindowSize = 8192;
    static constexpr std::size_t kFirstFillSize = 512;

    // `file` must outlive the reader; `size` is its size as the caller found it (fstat).
    // Nothing at or past `size` is read. `head`, when given, is what the caller read of the
    // file from its start (up to kFirstFillSize bytes): the window starts with it, as with
    // the first fill.
    FileByteReader(const SystemFile& file, std::int64_t size,
                   std::optional<std::span<const std::uint8_t>> head = std::nullopt);

    std::int64_t size() const override { return size_; }
    std::size_t readAt(std::int64_t offset, std::uint8_t* out, std::size_t n) override;

private:
    // True when [offset, offset + n) lies in the window, which holds
    // [windowOffset_, windowOffset_ + windowLength_) of the file.
    bool windowHas(std::int64_t offset, std::size_t n) const;

    const SystemFile& file_;
    std::int64_t size_;
    std::array<std::uint8_t, kWindowSize> window_;  // read only up to windowLength_
    std::int64_t windowOffset_ = 0;
    std::size_t windowLength_ = 0;  // 0 until the first read
    unsigned reads_ = 0;            // fills of the window so far
};

}  // namespace kelmo::avi
