#include "core/mp4/BoxReader.h"

#include <algorithm>
#include <array>

#include "core/i18n/Translation.h"

namespace kelmo::mp4 {

namespace problems {
const char* const kPastFile = N_("a box runs past the end of the file");
const char* const kPastParent = N_("a box runs past the end of the box that holds it");
const char* const kTooManyBoxes = N_("the file holds too many boxes");
const char* const kBoxTooShort = N_("a box is too short for its fields");
}  // namespace problems

namespace {

// size(4) type(4), then largesize(8) when size is 1; a "uuid" box's extended type (16)
// follows (ISO/IEC 14496-12 clause 4.2).
constexpr std::int64_t kCompactHeader = 8;
constexpr std::int64_t kLargeHeader = 16;
constexpr std::int64_t kExtendedTypeSize = 16;

}  // namespace

bool BoxReader::readBox(std::int64_t offset, std::int64_t parentEnd, Box& box) {
    if (failed()) {
        return false;
    }
    if (++boxes_ > kMaxBoxes) {
        return fail(problems::kTooManyBoxes);
    }
    // Parents were checked against the file, so only a top-level box can run past its end.
    const char* pastEnd = parentEnd >= size_ ? problems::kPastFile : problems::kPastParent;
    // Every check subtracts from the end, so that no size from the file can overflow a sum.
    if (offset < 0 || parentEnd - offset < kCompactHeader) {
        return fail(pastEnd);
    }
    std::array<std::uint8_t, kLargeHeader> header{};
    if (!read(offset, parentEnd, header.data(), kCompactHeader)) {
        return false;
    }
    const std::uint32_t size32 = ReadBigEndian32(header.data());
    box.offset = offset;
    box.type = ReadBigEndian32(header.data() + 4);
    box.headerSize = kCompactHeader;
    const std::int64_t room = parentEnd - offset;
    if (size32 == 1) {
        if (room < kLargeHeader) {
            return fail(pastEnd);
        }
        if (!read(offset + kCompactHeader, parentEnd, header.data() + kCompactHeader, 8)) {
            return false;
        }
        const std::uint64_t large = ReadBigEndian64(header.data() + kCompactHeader);
        if (large < static_cast<std::uint64_t>(kLargeHeader)) {
            return fail(problems::kBoxTooShort);
        }
        if (large > static_cast<std::uint64_t>(room)) {
            return fail(pastEnd);
        }
        box.headerSize = kLargeHeader;
        box.size = static_cast<std::int64_t>(large);
    } else if (size32 == 0) {
        box.size = room;
    } else if (size32 < kCompactHeader) {
        return fail(problems::kBoxTooShort);
    } else if (size32 > room) {
        return fail(pastEnd);
    } else {
        box.size = size32;
    }
    if (box.type == BoxType("uuid")) {
        box.headerSize += kExtendedTypeSize;
        if (box.size < box.headerSize) {
            return fail(problems::kBoxTooShort);
        }
    }
    return true;
}

bool BoxReader::isPadding(std::int64_t offset, std::int64_t end) {
    if (end - offset >= kCompactHeader || end <= offset) {
        return false;
    }
    std::array<std::uint8_t, kCompactHeader> bytes{};
    const auto n = static_cast<std::size_t>(end - offset);
    return reader_.readAt(offset, bytes.data(), n) == n &&
           std::all_of(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n),
                       [](std::uint8_t b) { return b == 0; });
}

bool BoxReader::read(std::int64_t offset, std::int64_t end, std::uint8_t* out, std::size_t n) {
    if (failed()) {
        return false;
    }
    if (offset < 0 || end - offset < static_cast<std::int64_t>(n)) {
        return fail(problems::kBoxTooShort);
    }
    // A short read of bytes the walk found inside the file: the file was cut meanwhile. An
    // empty box asks for no bytes, and may hand no buffer.
    if (n > 0 && reader_.readAt(offset, out, n) != n) {
        return fail(problems::kPastFile);
    }
    return true;
}

bool BoxReader::readU32(std::int64_t offset, std::int64_t end, std::uint32_t& value) {
    std::array<std::uint8_t, 4> bytes{};
    if (!read(offset, end, bytes.data(), bytes.size())) {
        return false;
    }
    value = ReadBigEndian32(bytes.data());
    return true;
}

}  // namespace kelmo::mp4
