#include "core/system/VersionBlock.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "core/ByteOrder.h"
#include "core/Errors.h"
#include "core/system/SystemFile.h"

// The version block of an ELF executable: the section cmake/VersionInfo.cmake writes.
namespace kelmo {

namespace {

// Limits for what the ELF reader loads from a file it does not trust. Real executables
// have a few dozen sections and a section name table of a few hundred bytes; anything
// past these limits is treated as "no version block" instead of being allocated.
constexpr std::uint64_t kMaxSectionCount = 65536;
constexpr std::uint64_t kMaxSectionTableBytes = 4 * 1024 * 1024;
constexpr std::uint64_t kMaxNameTableBytes = 1024 * 1024;

constexpr std::uint32_t kShtNobits = 8;
constexpr std::uint16_t kShnXindex = 0xffff;

// True when [offset, offset + count) lies inside [0, total); written with a subtraction so
// that hostile offsets near the top of the range cannot wrap around.
bool fitsIn(std::uint64_t offset, std::uint64_t count, std::uint64_t total) {
    return offset <= total && count <= total - offset;
}

// A regular file opened for reading, read only at explicit offsets, within its size.
class InputFile {
public:
    explicit InputFile(const std::string& path) {
        // A path with an embedded zero byte would name another file than the one asked for.
        if (path.empty() || path.find('\0') != std::string::npos) {
            return;
        }
        // Opening a FIFO nobody writes to returns at once; the file type check below then
        // rejects it, and devices with it.
        file_ = SystemFile::tryOpen(
            path, file_open::kReadOnly | file_open::kNoTerminal | file_open::kNonBlocking);
        FileStatus st;
        try {
            if (file_.isOpen()) {
                st = file_.status();
            }
        } catch (const FileError&) {
            st = FileStatus();
        }
        if (!file_.isOpen() || !st.isRegular() || st.size < 0) {
            file_ = SystemFile();
            return;
        }
        size_ = static_cast<std::uint64_t>(st.size);
    }

    bool isOpen() const { return file_.isOpen(); }
    std::uint64_t size() const { return size_; }

    // Reads exactly `count` bytes at `offset`; false when they are not all there (also when
    // the file has shrunk since it was opened).
    bool readAt(std::uint64_t offset, void* buffer, std::size_t count) const {
        if (!isOpen() || !fitsIn(offset, count, size_)) {
            return false;
        }
        try {
            return file_.readAt(static_cast<std::int64_t>(offset), buffer, count) == count;
        } catch (const FileError&) {
            return false;
        }
    }

    std::optional<std::vector<std::uint8_t>> readBytes(std::uint64_t offset,
                                                       std::uint64_t count) const {
        if (!fitsIn(offset, count, size_)) {
            return std::nullopt;
        }
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
        if (!readAt(offset, bytes.data(), bytes.size())) {
            return std::nullopt;
        }
        return bytes;
    }

private:
    SystemFile file_;
    std::uint64_t size_ = 0;
};

// Field positions of the ELF file and section headers, for the 32- and 64-bit classes.
struct ElfLayout {
    std::size_t headerSize;
    std::size_t shoffAt, shoffWidth;
    std::size_t shentsizeAt, shnumAt, shstrndxAt;
    std::size_t sectionHeaderSize;
    std::size_t typeAt, offsetAt, sizeAt, linkAt, wordWidth;
};

constexpr ElfLayout kElf32{52, 0x20, 4, 0x2e, 0x30, 0x32, 40, 4, 16, 20, 24, 4};
constexpr ElfLayout kElf64{64, 0x28, 8, 0x3a, 0x3c, 0x3e, 64, 4, 24, 32, 40, 8};

struct SectionHeader {
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t link = 0;
};

SectionHeader parseSectionHeader(const std::uint8_t* p, const ElfLayout& layout, bool little) {
    SectionHeader header;
    header.name = static_cast<std::uint32_t>(ReadUnsigned(p, 4, little));
    header.type = static_cast<std::uint32_t>(ReadUnsigned(p + layout.typeAt, 4, little));
    header.offset = ReadUnsigned(p + layout.offsetAt, layout.wordWidth, little);
    header.size = ReadUnsigned(p + layout.sizeAt, layout.wordWidth, little);
    header.link = static_cast<std::uint32_t>(ReadUnsigned(p + layout.linkAt, 4, little));
    return header;
}

// The bytes of a section whose contents lie in the file, or nullopt when they do not or
// exceed `limit`.
std::optional<std::vector<std::uint8_t>> readSection(const InputFile& file,
                                                     const SectionHeader& section,
                                                     std::uint64_t limit) {
    if (section.type == kShtNobits || section.size > limit) {
        return std::nullopt;
    }
    return file.readBytes(section.offset, section.size);
}

}  // namespace

namespace version_block {

std::optional<std::vector<std::uint8_t>> readFromFile(const std::string& path) {
    const InputFile file(path);
    if (!file.isOpen()) {
        return std::nullopt;
    }

    std::uint8_t header[64] = {};
    if (!file.readAt(0, header, 16) || header[0] != 0x7f || header[1] != 'E' || header[2] != 'L' ||
        header[3] != 'F') {
        return std::nullopt;
    }
    const ElfLayout* layout = header[4] == 1 ? &kElf32 : header[4] == 2 ? &kElf64 : nullptr;
    if (layout == nullptr || (header[5] != 1 && header[5] != 2) ||
        !file.readAt(0, header, layout->headerSize)) {
        return std::nullopt;
    }
    const bool little = header[5] == 1;

    const std::uint64_t shoff = ReadUnsigned(header + layout->shoffAt, layout->shoffWidth, little);
    const std::uint64_t shentsize = ReadUnsigned(header + layout->shentsizeAt, 2, little);
    std::uint64_t shnum = ReadUnsigned(header + layout->shnumAt, 2, little);
    std::uint64_t shstrndx = ReadUnsigned(header + layout->shstrndxAt, 2, little);
    if (shoff == 0 || shentsize < layout->sectionHeaderSize) {
        return std::nullopt;
    }

    // With many sections the real count and the name table's index move into the first
    // section header (ELF extended numbering).
    if (shnum == 0 || shstrndx == kShnXindex) {
        std::uint8_t first[64];
        if (!file.readAt(shoff, first, layout->sectionHeaderSize)) {
            return std::nullopt;
        }
        const SectionHeader zero = parseSectionHeader(first, *layout, little);
        if (shnum == 0) {
            shnum = zero.size;
        }
        if (shstrndx == kShnXindex) {
            shstrndx = zero.link;
        }
    }
    if (shnum == 0 || shnum > kMaxSectionCount || shstrndx >= shnum ||
        shnum * shentsize > kMaxSectionTableBytes) {
        return std::nullopt;
    }
    const auto table = file.readBytes(shoff, shnum * shentsize);
    if (!table) {
        return std::nullopt;
    }
    auto sectionAt = [&](std::uint64_t index) {
        return parseSectionHeader(table->data() + index * shentsize, *layout, little);
    };

    const auto names = readSection(file, sectionAt(shstrndx), kMaxNameTableBytes);
    if (!names) {
        return std::nullopt;
    }
    const std::size_t nameLength = kSectionName.size();
    for (std::uint64_t i = 0; i < shnum; ++i) {
        const SectionHeader section = sectionAt(i);
        // The name must be followed by its terminator inside the name table.
        if (!fitsIn(section.name, nameLength + 1, names->size()) ||
            (*names)[section.name + nameLength] != 0 ||
            !std::equal(kSectionName.begin(), kSectionName.end(), names->begin() + section.name)) {
            continue;
        }
        return readSection(file, section, kMaxSize);
    }
    return std::nullopt;
}

}  // namespace version_block

}  // namespace kelmo
