#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Errors.h"

namespace kelmo {

// A key could not be written: "<path> に書き込めません". The file is as it was before.
class IniWriteError : public Error {
public:
    explicit IniWriteError(const std::string& path);
};

// A settings file in the classic profile format:
//
//   [section]
//   key=value
//
// Section and key names match without regard to ASCII letter case; the first matching
// section and the first matching key in it win. Writing replaces a value in place, appends a
// new key after the last non-blank line of its section and a new section at the end of the
// file. Every other byte of the file (comments, blank lines, unknown keys and sections, the
// line endings) stays exactly as it was. Texts are UTF-8.
//
// The file is read once, at the first access, and kept; each write goes to disk at once
// through a temporary file in the same folder that replaces the old one atomically (write,
// fsync, rename), so an interrupted write leaves the old file whole. A symbolic link is
// followed: its target is replaced, the link stays. Reading never fails: a missing or
// unreadable file, section or key, or a value that is not a number, gives the default. A
// file larger than kMaxFileBytes counts as unreadable: it is neither read nor written.
class IniFile {
public:
    // Settings and window places take a few hundred bytes; a file of a mebibyte is no
    // settings file, and reading one whole would cost time and memory in proportion.
    static constexpr std::int64_t kMaxFileBytes = 1 << 20;

    // Touches no file.
    explicit IniFile(std::string path);

    const std::string& path() const noexcept { return path_; }
    // True when the file is larger than kMaxFileBytes, and so read as empty.
    bool tooLarge() const;

    // Why the file at `path` cannot be read at all (missing, no permission, a folder, not a
    // regular file), in the user's language or the system's words; empty when it can. For a
    // file the user names: reading itself takes a missing file for an empty one.
    static std::string ReadProblem(const std::string& path);

    // Values come back through a 2,048-byte buffer of the profile functions, so at most
    // 2,047 bytes (cut back to a whole UTF-8 character).
    std::optional<std::string> readString(std::string_view section, std::string_view key) const;
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // The integer syntax of ParseInteger (core/IntegerText.h).
    std::int32_t readInteger(std::string_view section, std::string_view key,
                             std::int32_t defaultValue) const;
    // Any integer other than 0 is true.
    bool readBool(std::string_view section, std::string_view key, bool defaultValue) const;

    // Each write updates the file on disk before it returns. Throws IniWriteError when the
    // file cannot be written (it exists without any write permission bit or cannot be read,
    // its folder is missing or not writable, the disk is full); the file is then unchanged.
    // Names and values holding a line break or a NUL would break the line structure and are
    // refused with std::invalid_argument.
    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, std::int32_t value);
    void writeBool(std::string_view section, std::string_view key, bool value);

    // Removes the key's line; nothing happens (the file is not even created) when the key is
    // not there.
    void deleteKey(std::string_view section, std::string_view key);

private:
    struct Line {
        std::string text;    // without its line ending
        std::string ending;  // "\n", "\r\n", "\r" or "" for an unterminated last line
    };

    struct Document {
        std::vector<Line> lines;
        bool readable = true;   // false when the file exists but could not be read
        bool tooLarge = false;  // not read for its size (and so not readable)
    };

    const Document& document() const;
    // Where `key` of `section` is, by line index.
    struct Found {
        std::optional<std::size_t> sectionLine;
        std::optional<std::size_t> keyLine;
        std::size_t sectionEnd = 0;  // one past the section's last line
    };
    static Found find(const Document& doc, std::string_view section, std::string_view key);
    void commit(Document doc);

    std::string path_;
    mutable std::optional<Document> document_;
};

}  // namespace kelmo
