#include "core/i18n/MessageCatalogue.h"

#include <algorithm>

#include "core/AsciiText.h"
#include "core/ByteOrder.h"
#include "core/Errors.h"
#include "core/system/SystemFile.h"

namespace kelmo {
namespace {

// The .mo header: magic, revision, message count, the offsets of the original and the
// translated string tables (each a pair of 32-bit length and offset per message), then a
// hash table this reader does not need.
constexpr std::uint32_t kMagic = 0x950412DE;
constexpr std::uint32_t kMagicSwapped = 0xDE120495;
constexpr std::size_t kHeaderBytes = 28;

class Reader {
public:
    Reader(std::string_view bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}

    // The 32-bit word at `offset`; the caller has checked that it lies inside the file.
    std::uint32_t word(std::uint64_t offset) const {
        return static_cast<std::uint32_t>(ReadUnsigned(
            reinterpret_cast<const std::uint8_t*>(bytes_.data()) + offset, 4, !bigEndian_));
    }

    // The string described by the table entry at `entryOffset`, checked to lie inside the
    // file with its terminating NUL.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> string(std::uint64_t entryOffset) const {
        const std::uint32_t length = word(entryOffset);
        const std::uint32_t offset = word(entryOffset + 4);
        if (std::uint64_t{offset} + length >= bytes_.size() || bytes_[offset + length] != '\0') {
            return std::nullopt;
        }
        return std::make_pair(offset, length);
    }

private:
    std::string_view bytes_;
    bool bigEndian_;
};

// The header entry says which character set the translations are in; they are handed out
// as they are, so only UTF-8 (or no statement at all) will do.
bool headerAllowsUtf8(std::string_view header) {
    const std::size_t at = header.find("charset=");
    if (at == std::string_view::npos) {
        return true;
    }
    std::string_view charset = header.substr(at + 8);
    charset = charset.substr(0, charset.find_first_of(" \t\n;"));
    return EqualsIgnoringAsciiCase(charset, "utf-8") || EqualsIgnoringAsciiCase(charset, "utf8");
}

}  // namespace

std::optional<MessageCatalogue> MessageCatalogue::Load(const std::string& path) {
    try {
        const SystemFile file =
            SystemFile::tryOpen(path, file_open::kReadOnly | file_open::kNonBlocking);
        if (!file.isOpen()) {
            return std::nullopt;
        }
        const FileStatus st = file.status();
        if (!st.isRegular() || st.size < 0 || static_cast<std::uint64_t>(st.size) > kMaxFileBytes) {
            return std::nullopt;
        }
        std::string bytes(static_cast<std::size_t>(st.size), '\0');
        bytes.resize(file.readAt(0, bytes.data(), bytes.size()));
        return Parse(std::move(bytes));
    } catch (const FileError&) {
        return std::nullopt;
    }
}

std::optional<MessageCatalogue> MessageCatalogue::Parse(std::string bytes) {
    if (bytes.size() < kHeaderBytes || bytes.size() > kMaxFileBytes) {
        return std::nullopt;
    }
    MessageCatalogue catalogue(std::move(bytes));
    const std::string_view all(catalogue.bytes_);
    const std::uint32_t magic = Reader(all, false).word(0);
    if (magic != kMagic && magic != kMagicSwapped) {
        return std::nullopt;
    }
    const Reader reader(all, magic == kMagicSwapped);
    // Revision 1 adds system-dependent strings in a part of the file this reader does not
    // use; the plain tables stay as in revision 0.
    if ((reader.word(4) >> 16) > 1) {
        return std::nullopt;
    }
    const std::uint64_t count = reader.word(8);
    const std::uint64_t originals = reader.word(12);
    const std::uint64_t translations = reader.word(16);
    if (originals + count * 8 > all.size() || translations + count * 8 > all.size()) {
        return std::nullopt;
    }

    for (std::uint64_t i = 0; i < count; ++i) {
        const auto original = reader.string(originals + i * 8);
        const auto translation = reader.string(translations + i * 8);
        if (!original || !translation) {
            return std::nullopt;
        }
        const std::string_view msgid = all.substr(original->first, original->second);
        const std::string_view text = all.substr(translation->first, translation->second);
        if (msgid.empty()) {
            if (!headerAllowsUtf8(text)) {
                return std::nullopt;
            }
            continue;
        }
        if (text.empty() || text.front() == '\0') {
            continue;  // untranslated: the msgid stands
        }
        const std::size_t singular = std::min(msgid.find('\0'), msgid.size());
        catalogue.entries_.push_back(
            {original->first, static_cast<std::uint32_t>(singular), translation->first});
    }
    std::stable_sort(
        catalogue.entries_.begin(), catalogue.entries_.end(),
        [&](const Entry& a, const Entry& b) { return catalogue.key(a) < catalogue.key(b); });
    return catalogue;
}

const char* MessageCatalogue::find(std::string_view msgid) const {
    const auto it = std::lower_bound(
        entries_.begin(), entries_.end(), msgid,
        [&](const Entry& entry, std::string_view wanted) { return key(entry) < wanted; });
    if (it == entries_.end() || key(*it) != msgid) {
        return nullptr;
    }
    return bytes_.data() + it->textOffset;
}

}  // namespace kelmo
