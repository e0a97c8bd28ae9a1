#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelmo {

// The translations of one compiled gettext catalogue (a .mo file made by msgfmt), held in
// memory. Lookups never touch the process's locale: the program decides the language itself
// (see core/i18n/Translation.h) and only asks the catalogue for a text.
//
// The file is read whole and checked before use, as any file the program reads: both byte
// orders of the format are accepted; a file with a bad magic number, an unknown major
// revision, a table or string outside the file, a string without its terminating NUL, or a
// header naming a character set other than UTF-8 is refused as a whole.
class MessageCatalogue {
public:
    // Larger files are refused unread; the program's catalogues are a few kilobytes.
    static constexpr std::size_t kMaxFileBytes = 4u << 20;

    // The catalogue in the file at `path`; nothing when it is missing, unreadable, larger
    // than kMaxFileBytes or malformed.
    static std::optional<MessageCatalogue> Load(const std::string& path);
    // The catalogue held in `bytes`, the contents of a .mo file; nothing when malformed.
    static std::optional<MessageCatalogue> Parse(std::string bytes);

    // The translation of `msgid` (a NUL-terminated string inside the catalogue, alive as
    // long as it is), or nullptr when the catalogue has none or an empty one. A plural
    // entry is found by its singular msgid and gives its first form.
    const char* find(std::string_view msgid) const;

    // How many translated messages the catalogue holds (the header not counted).
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::uint32_t keyOffset;
        std::uint32_t keyLength;  // up to the first NUL (a plural entry's singular)
        std::uint32_t textOffset;
    };

    explicit MessageCatalogue(std::string bytes) : bytes_(std::move(bytes)) {}
    std::string_view key(const Entry& entry) const {
        return std::string_view(bytes_).substr(entry.keyOffset, entry.keyLength);
    }

    std::string bytes_;           // the file; entries are offsets into it
    std::vector<Entry> entries_;  // sorted by key
};

}  // namespace kelmo
