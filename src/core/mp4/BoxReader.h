#pragma once

#include <cstddef>
#include <cstdint>

#include "core/avi/ByteReader.h"

namespace kelmo::mp4 {

// A box's type as a number: its four bytes read big-endian, so that constants read like the
// text ("moov" is BoxType("moov")).
constexpr std::uint32_t BoxType(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}

// Big-endian fields, as ISO/IEC 14496-12 and QuickTime store every integer. Callers have
// checked that the bytes are there.
constexpr std::uint16_t ReadBigEndian16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

constexpr std::uint32_t ReadBigEndian32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

constexpr std::uint64_t ReadBigEndian64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(ReadBigEndian32(p)) << 32 | ReadBigEndian32(p + 4);
}

// One box (ISO/IEC 14496-12 clause 4.2): where it lies and how long its header is.
struct Box {
    std::int64_t offset = 0;  // of the header
    std::uint32_t type = 0;
    std::int64_t headerSize = 8;  // 8, 16 with a largesize, 16 more for a "uuid" box
    std::int64_t size = 0;        // header included

    std::int64_t payload() const { return offset + headerSize; }
    std::int64_t payloadSize() const { return size - headerSize; }
    std::int64_t end() const { return offset + size; }
};

// Bounded reads of boxes and their fields from a file. Each read either delivers all its
// bytes or records a problem (a text marked for translation) and returns false; after the
// first problem every later step fails too, so a walk can test each step and stop.
class BoxReader {
public:
    // More boxes than this in one walk is a file made to waste time: refused.
    static constexpr int kMaxBoxes = 1 << 20;

    explicit BoxReader(avi::ByteReader& reader) : reader_(reader), size_(reader.size()) {}

    std::int64_t fileSize() const { return size_; }
    avi::ByteReader& bytes() { return reader_; }

    // The box at `offset`, which must lie wholly before `parentEnd` (the file's size for a
    // box at the top level). A size of 0 runs to `parentEnd`: the last box of its parent.
    bool readBox(std::int64_t offset, std::int64_t parentEnd, Box& box);

    // Calls `visit(child)` for each box from `from` to `end`, in order, until it returns
    // false. Each box is at least 8 bytes long, so the walk ends on any input.
    template <typename Visit>
    bool forEachChild(std::int64_t from, std::int64_t end, Visit&& visit) {
        for (std::int64_t at = from; at < end && !isPadding(at, end);) {
            Box child;
            if (!readBox(at, end, child) || !visit(child)) {
                return false;
            }
            at = child.end();
        }
        return !failed();
    }

    // Whether the bytes from `offset` to `end` are too few for a box header and all zero:
    // QuickTime ends some atom lists with a 32-bit zero, which is no box.
    bool isPadding(std::int64_t offset, std::int64_t end);

    // Exactly `n` bytes at `offset`, which must lie before `end`.
    bool read(std::int64_t offset, std::int64_t end, std::uint8_t* out, std::size_t n);
    bool readU32(std::int64_t offset, std::int64_t end, std::uint32_t& value);

    bool fail(const char* problem) {
        if (problem_ == nullptr) {
            problem_ = problem;
        }
        return false;
    }
    bool failed() const { return problem_ != nullptr; }
    // The untranslated text of the first problem, or nullptr.
    const char* problem() const { return problem_; }

private:
    avi::ByteReader& reader_;
    std::int64_t size_;
    int boxes_ = 0;
    const char* problem_ = nullptr;
};

// The problems the walk records, marked for the catalogue and translated where they are shown.
namespace problems {
extern const char* const kPastFile;
extern const char* const kPastParent;
extern const char* const kTooManyBoxes;
extern const char* const kBoxTooShort;
}  // namespace problems

}  // namespace kelmo::mp4
