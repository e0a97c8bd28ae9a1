#pragma once

#include <cstddef>
#include <cstdint>

namespace kelmo::avi {

// Positioned reads of a file's bytes: the header walk reads only through this, so that what
// it costs is decided by the reader (one window of a file, or bytes in memory for tests).
class ByteReader {
public:
    virtual ~ByteReader() = default;
    virtual std::int64_t size() const = 0;
    // Copies up to `n` bytes at `offset` into `out`; fewer (or none) at the end of the data
    // or at a negative offset. Throws FileError when the system refuses the read.
    virtual std::size_t readAt(std::int64_t offset, std::uint8_t* out, std::size_t n) = 0;
};

}  // namespace kelmo::avi
