/*
 * Reads and edits an INI file as a list of lines kept with their original endings, so that joining
 * them again reproduces the untouched parts byte for byte. The first access loads the file into
 * document_, and lookups then scan those lines with parseLine through find. A write or delete
 * edits a copy of the document and hands it to commit, which replaces the file on disk first and
 * the cached document after. A file that could not be read has no lines, so reads fall back to
 * defaults, while commit refuses to write over it.
 */
#include "core/settings/IniFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "core/AsciiText.h"
#include "core/IntegerText.h"
#include "core/i18n/Translation.h"
#include "core/system/Paths.h"
#include "core/system/SystemFile.h"

namespace kelmo {
namespace {

// Profile values are read through a buffer of this size, terminator included.
constexpr std::size_t kReadBufferSize = 2048;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

enum class LineKind { Other, Section, Key };

// The views point into the text given to parseLine, so that text must outlive them.
struct ParsedLine {
    LineKind kind = LineKind::Other;
    std::string_view name;       // section or key name
    std::string_view value;      // key value
    std::size_t valueStart = 0;  // offset just after "=" in the line's text
};

// Classifies one line: blank lines, lines starting with ";" and lines without "=" are Other. Only
// the first "=" splits, so "a=b=c" is the key "a" with the value "b=c", and a ";" after the "="
// belongs to the value.
ParsedLine parseLine(std::string_view text, bool firstLine) {
    ParsedLine parsed;
    std::string_view s = text;
    if (firstLine && s.starts_with("\xEF\xBB\xBF")) {
        s.remove_prefix(3);  // a UTF-8 byte order mark, as some editors write one
    }
    s = trim(s);
    if (s.empty() || s.front() == ';') {
        return parsed;
    }
    if (s.front() == '[') {
        s.remove_prefix(1);
        // Without a closing bracket find gives npos and the rest of the line is the name; text
        // after a bracket is ignored.
        const std::size_t close = s.find(']');
        parsed.kind = LineKind::Section;
        parsed.name = trim(s.substr(0, close));
        return parsed;
    }
    // Searched in the whole `text`, not the trimmed `s`, so that valueStart counts a byte order
    // mark and indentation too; writeString cuts the original line at that offset. The mark must
    // therefore be removed from the key a second time below.
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
        return parsed;
    }
    std::string_view key = text.substr(0, eq);
    if (firstLine && key.starts_with("\xEF\xBB\xBF")) {
        key.remove_prefix(3);
    }
    parsed.kind = LineKind::Key;
    parsed.name = trim(key);
    parsed.value = trim(text.substr(eq + 1));
    parsed.valueStart = eq + 1;
    return parsed;
}

bool hasLineBreakOrNul(std::string_view s) {
    // The explicit length 3 keeps the NUL in the set; without it the literal would end there.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Refuses what parseLine would read back differently: a "]" ends a section name early, a "=" ends
// a key early, and a key starting with "[" or ";" would become a section or a comment. A value may
// hold any of these. Blanks around a value are accepted here but trimmed on reading.
void checkWritable(std::string_view section, std::string_view key, std::string_view value) {
    if (hasLineBreakOrNul(section) || section.find(']') != std::string_view::npos) {
        throw std::invalid_argument("INI section name cannot be stored");
    }
    const std::string_view trimmedKey = trim(key);
    if (trimmedKey.empty() || hasLineBreakOrNul(key) || key.find('=') != std::string_view::npos ||
        trimmedKey.front() == '[' || trimmedKey.front() == ';') {
        throw std::invalid_argument("INI key name cannot be stored");
    }
    if (hasLineBreakOrNul(value)) {
        throw std::invalid_argument("INI value cannot be stored");
    }
}

}  // namespace

IniWriteError::IniWriteError(const std::string& path)
    : Error(FormatText(Tr("Cannot write to %s"), {path})) {}

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

std::string IniFile::ReadProblem(const std::string& path) {
    const SystemFile file =
        SystemFile::tryOpen(path, file_open::kReadOnly | file_open::kNonBlocking);
    // errno belongs to the failed open, so no other call may come between the two.
    if (!file.isOpen()) {
        return SystemErrorText(errno);
    }
    FileStatus st;
    try {
        st = file.status();
    } catch (const FileError& e) {
        return FailureReason(e, path);
    }
    // Opening a folder for reading can succeed, so the status has to be asked as well.
    if (st.isFolder()) {
        return Tr("a folder, not a file");
    }
    return st.isRegular() ? std::string() : Tr("not a regular file");
}

// Loads the file at the first call and returns the cached lines afterwards. That first call
// changes document_ although the method is const, so first accesses from two threads must not
// overlap.
const IniFile::Document& IniFile::document() const {
    if (document_) {
        return *document_;
    }
    Document doc;
    // O_NONBLOCK: a FIFO put in the file's place must not hang the program.
    SystemFile file = SystemFile::tryOpen(path_, file_open::kReadOnly | file_open::kNonBlocking);
    std::string content;
    if (!file.isOpen()) {
        // A missing file is an empty one; anything else must not be overwritten blindly.
        doc.readable = errno == ENOENT;
    } else {
        try {
            const FileStatus st = file.status();
            // The size limit is inclusive: 1,048,576 bytes are still read, one more is not.
            if (!st.isRegular()) {
                doc.readable = false;
            } else if (st.size > kMaxFileBytes) {
                doc.readable = false;
                doc.tooLarge = true;
            } else {
                char buffer[16384];
                // Reads until readAt returns 0 instead of relying on the size from the status,
                // since the file may change meanwhile.
                for (std::int64_t offset = 0;;) {
                    const std::size_t n = file.readAt(offset, buffer, sizeof buffer);
                    if (n == 0) {
                        break;
                    }
                    content.append(buffer, n);
                    offset += static_cast<std::int64_t>(n);
                    // Grown while it is read: the same as too large to begin with.
                    if (offset > kMaxFileBytes) {
                        doc.readable = false;
                        doc.tooLarge = true;
                        content.clear();
                        break;
                    }
                }
            }
        } catch (const FileError&) {
            // What was read before the failure is dropped, so that half a file is not taken for
            // the whole; readable = false then keeps commit from replacing it.
            doc.readable = false;
            content.clear();
        }
    }

    std::size_t pos = 0;
    while (pos < content.size()) {
        const std::size_t nl = content.find('\n', pos);
        std::string_view text;
        std::string_view ending;
        if (nl == std::string::npos) {
            text = std::string_view(content).substr(pos);
            pos = content.size();
            // A file cut between the two bytes of a CRLF: the CR ends the line, it is no part
            // of the value.
            if (!text.empty() && text.back() == '\r') {
                text.remove_suffix(1);
                ending = "\r";
            }
        } else {
            // For "a=1\r\n" nl is 4 and the byte before it is a CR, so the text is 4 - 0 - 1 = 3
            // bytes long. The test nl > pos keeps the look back inside the current line.
            const bool crlf = nl > pos && content[nl - 1] == '\r';
            text = std::string_view(content).substr(pos, nl - pos - (crlf ? 1 : 0));
            ending = crlf ? "\r\n" : "\n";
            pos = nl + 1;
        }
        doc.lines.push_back(Line{std::string(text), std::string(ending)});
    }
    document_ = std::move(doc);
    return *document_;
}

bool IniFile::tooLarge() const {
    return document().tooLarge;
}

// With the lines "[a]", "x=1", "" and "[b]", looking for "y" in "a" gives sectionLine 0, no
// keyLine and sectionEnd 2, so a new key goes in before the blank line. The scan stops at the next
// section header, so a second "[a]" further down is not seen.
IniFile::Found IniFile::find(const Document& doc, std::string_view section, std::string_view key) {
    // Names in the file are read without their surrounding blanks, so the names asked for are
    // matched without theirs: a key written as " k " is found again as "k" and as " k ".
    section = trim(section);
    key = trim(key);
    Found found;
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        const ParsedLine parsed = parseLine(doc.lines[i].text, i == 0);
        if (!found.sectionLine) {
            if (parsed.kind == LineKind::Section && EqualsIgnoringAsciiCase(parsed.name, section)) {
                found.sectionLine = i;
                found.sectionEnd = i + 1;
            }
            continue;
        }
        if (parsed.kind == LineKind::Section) {
            break;
        }
        if (!trim(doc.lines[i].text).empty()) {
            found.sectionEnd = i + 1;  // new keys go after the last non-blank line
        }
        if (!found.keyLine && parsed.kind == LineKind::Key &&
            EqualsIgnoringAsciiCase(parsed.name, key)) {
            found.keyLine = i;
        }
    }
    return found;
}

std::optional<std::string> IniFile::readString(std::string_view section,
                                               std::string_view key) const {
    const Document& doc = document();
    const Found found = find(doc, section, key);
    if (!found.keyLine) {
        return std::nullopt;
    }
    std::string value(parseLine(doc.lines[*found.keyLine].text, *found.keyLine == 0).value);
    if (value.size() >= kReadBufferSize) {
        // value[n] is the first byte to be dropped. If it is a continuation byte (10xxxxxx), the
        // cut would split a character, so n moves back to that character's first byte. A two-byte
        // character at offsets 2046 and 2047 thus leaves 2,046 bytes.
        std::size_t n = kReadBufferSize - 1;
        while (n > 0 && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80) {
            --n;
        }
        value.resize(n);
    }
    return value;
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    std::optional<std::string> value = readString(section, key);
    return value ? std::move(*value) : std::string(defaultValue);
}

std::int32_t IniFile::readInteger(std::string_view section, std::string_view key,
                                  std::int32_t defaultValue) const {
    const std::optional<std::string> text = readString(section, key);
    if (!text) {
        return defaultValue;
    }
    // A missing key and a text that ParseInteger refuses both end in the default.
    return ParseInteger(*text).value_or(defaultValue);
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool defaultValue) const {
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

// Edits a copy, so a commit that throws leaves the cached document as it was.
void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    checkWritable(section, key, value);
    Document doc = document();

    std::string eol = "\n";
    for (const Line& line : doc.lines) {
        if (line.ending == "\n" || line.ending == "\r\n") {
            eol = line.ending;  // new lines follow the file's own line endings
            break;
        }
    }
    // The last line may lack its ending, or have only the CR of a CRLF; a line put after it
    // must not join it.
    auto endLine = [&eol](Line& line) {
        if (line.ending.empty()) {
            line.ending = eol;
        } else if (line.ending == "\r") {
            line.ending = "\r\n";
        }
    };

    const Found found = find(doc, section, key);
    if (found.keyLine) {
        Line& line = doc.lines[*found.keyLine];
        const ParsedLine parsed = parseLine(line.text, *found.keyLine == 0);
        // Everything up to and including the "=" is kept, the blanks after it are not: "key = old"
        // set to "new" becomes "key =new". The line keeps its own ending, even none.
        line.text = line.text.substr(0, parsed.valueStart) + std::string(value);
    } else {
        Line keyLine{std::string(key) + "=" + std::string(value), eol};
        std::size_t at = doc.lines.size();
        if (found.sectionLine) {
            at = found.sectionEnd;
        } else {
            // The last line is ended first, so that the separating blank line and the header start
            // on lines of their own. An empty file gets neither, and starts with the header.
            if (!doc.lines.empty()) {
                endLine(doc.lines.back());
                if (!trim(doc.lines.back().text).empty()) {
                    doc.lines.push_back(Line{"", eol});  // a blank line between sections
                }
            }
            doc.lines.push_back(Line{"[" + std::string(section) + "]", eol});
            at = doc.lines.size();
        }
        // The section's last line may also be the file's last: "[a]\nx=1" needs its "\n" before
        // "y=2" can follow.
        if (at > 0) {
            endLine(doc.lines[at - 1]);
        }
        doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(keyLine));
    }
    commit(std::move(doc));
}

void IniFile::writeInteger(std::string_view section, std::string_view key, std::int32_t value) {
    writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(std::string_view section, std::string_view key, bool value) {
    writeString(section, key, value ? "1" : "0");
}

// Removes the first match only, so a later duplicate in the same section becomes the value read.
// An unreadable file has no lines, so the call returns before commit could throw.
void IniFile::deleteKey(std::string_view section, std::string_view key) {
    Document doc = document();
    const Found found = find(doc, section, key);
    if (!found.keyLine) {
        return;
    }
    doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(*found.keyLine));
    commit(std::move(doc));
}

void IniFile::commit(Document doc) {
    // A file that exists but could not be read would lose its other contents.
    if (!doc.readable) {
        throw IniWriteError(path_);
    }
    std::string content;
    for (const Line& line : doc.lines) {
        content += line.text;
        content += line.ending;
    }
    // The cache is replaced only after the file has been, so a failed write leaves both as they
    // were.
    if (path_.empty() || !ReplaceFileAtomically(path_, content)) {
        throw IniWriteError(path_);
    }
    document_ = std::move(doc);
}

}  // namespace kelmo
