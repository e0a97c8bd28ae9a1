#include "core/system/VersionBlock.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "core/AsciiText.h"
#include "core/ByteOrder.h"

namespace kelmo {

namespace {

constexpr const char* kUnidentified = "unidentified";

}  // namespace

namespace version_block {

std::span<const std::uint8_t> query(std::span<const std::uint8_t> block,
                                    std::string_view queryPath) {
    constexpr std::size_t kEntryHeader = 4;
    if (block.size() < kMagic.size() + 2 ||
        !std::equal(kMagic.begin(), kMagic.end(), block.begin())) {
        return {};
    }
    const std::size_t count = ReadLittleEndian16(block.data() + kMagic.size());
    std::size_t at = kMagic.size() + 2;
    std::span<const std::uint8_t> found;
    bool matched = false;
    // Every entry is walked and checked even after a match, so that a block whose entries
    // run past its end is rejected as a whole rather than answering some queries.
    for (std::size_t i = 0; i < count; ++i) {
        if (block.size() - at < kEntryHeader) {
            return {};
        }
        const std::size_t keyLength = ReadLittleEndian16(block.data() + at);
        const std::size_t valueLength = ReadLittleEndian16(block.data() + at + 2);
        at += kEntryHeader;
        if (block.size() - at < keyLength || block.size() - at - keyLength < valueLength) {
            return {};
        }
        if (!matched &&
            EqualsIgnoringAsciiCase(
                std::string_view(reinterpret_cast<const char*>(block.data() + at), keyLength),
                queryPath)) {
            found = block.subspan(at + keyLength, valueLength);
            matched = true;
        }
        at += keyLength + valueLength;
    }
    // Bytes after the last entry are allowed: the linker may pad the section up to an
    // alignment, and the entries alone say where the block ends.
    return found;
}

}  // namespace version_block

std::string GetVersionInfoText(const std::string& path, int index) {
    try {
        // Out-of-range indexes fall back to the file version, the one the About box shows.
        if (index < 0 || index >= static_cast<int>(VersionFieldNames.size())) {
            index = 2;
        }
        const auto block = version_block::readFromFile(path);
        if (!block) {
            return kUnidentified;
        }
        const auto translation = version_block::query(*block, "\\VarFileInfo\\Translation");
        // One entry is four bytes; a shorter list holds no complete translation.
        if (translation.size() < 4) {
            return kUnidentified;
        }
        const std::uint32_t first = ReadLittleEndian32(translation.data());
        // The code page is the high half, but the string tables are named language first.
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(first));
        const std::string digits = std::string(hex + 4, 4) + std::string(hex, 4);

        const std::string_view field = VersionFieldNames[static_cast<std::size_t>(index)];
        const auto value =
            version_block::query(*block, "\\StringFileInfo\\" + digits + std::string(field));
        std::string text(field.substr(1));
        text += " : ";
        if (value.empty()) {
            return text + "None";
        }
        const auto end = std::find(value.begin(), value.end(), std::uint8_t{0});
        text.append(value.begin(), end);
        return text;
    } catch (...) {
        // Only allocation can fail here; the caller gets the same text as for a bad file.
        return kUnidentified;
    }
}

}  // namespace kelmo
