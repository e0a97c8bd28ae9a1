#include "core/avi/FileByteReader.h"

#include <algorithm>
#include <cstring>

#include "core/system/SystemFile.h"

namespace kelmo::avi {

FileByteReader::FileByteReader(const SystemFile& file, std::int64_t size,
                               std::optional<std::span<const std::uint8_t>> head)
    : file_(file), size_(size) {
    if (head) {
        windowLength_ = std::min({head->size(), kFirstFillSize,
                                  static_cast<std::size_t>(std::max<std::int64_t>(size, 0))});
        if (windowLength_ > 0) {
            std::memcpy(window_.data(), head->data(), windowLength_);
        }
        reads_ = 1;
    }
}

bool FileByteReader::windowHas(std::int64_t offset, std::size_t n) const {
    if (offset < windowOffset_ ||
        offset - windowOffset_ > static_cast<std::int64_t>(windowLength_)) {
        return false;
    }
    return n <= windowLength_ - static_cast<std::size_t>(offset - windowOffset_);
}

std::size_t FileByteReader::readAt(std::int64_t offset, std::uint8_t* out, std::size_t n) {
    // Reads stop at the size the caller gave: a read that asks for exactly the bytes left is
    // one system call, where one that asks past the end takes a second to find the end.
    if (offset < 0 || offset >= size_ || n == 0) {
        return 0;
    }
    const std::int64_t left = size_ - offset;
    if (static_cast<std::uint64_t>(left) < n) {
        n = static_cast<std::size_t>(left);
    }
    if (n > kWindowSize) {
        return file_.readAt(offset, out, n);
    }
    if (!windowHas(offset, n)) {
        // The first fill is small: the common layout's whole header, video stream included,
        // lies in its first 212 bytes, and copying more out of the page cache for each of many
        // small files is what costs. Later fills, for other layouts, take a whole window.
        const std::size_t fill =
            reads_++ == 0 && n <= kFirstFillSize ? kFirstFillSize : kWindowSize;
        const std::size_t want =
            static_cast<std::uint64_t>(left) < fill ? static_cast<std::size_t>(left) : fill;
        windowLength_ = 0;
        windowOffset_ = offset;
        // Fewer bytes than asked for only when the file has shrunk since its size was taken.
        windowLength_ = file_.readAt(offset, window_.data(), want);
    }
    const std::size_t into = static_cast<std::size_t>(offset - windowOffset_);
    const std::size_t count = std::min(n, windowLength_ - into);
    std::memcpy(out, window_.data() + into, count);
    return count;
}

}  // namespace kelmo::avi
