// The INI file reader and writer: the input is "<section>\0<key>\0<value>\0<document>"
// (missing parts are "s", "k" and "v"); the document is put in a file, read, and the value
// is written under the section and key.
//
// Invariants: a value written reads back as the reader returns values (without surrounding
// blanks, cut to 2,047 bytes at a whole character), from the same object and from a fresh
// one; a value the writer refuses leaves the file as it was; the write replaces one line in
// place or inserts the key's line (and, for a new section, the section's line and a blank
// line before it) and leaves every other line byte for byte, its line ending included (the
// old last line may gain the ending it lacked); every other key reads back as before; the
// value reads as a number and a flag as its text says; deleting the key then takes out its
// line and no other.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "ScratchFolder.h"
#include "core/IntegerText.h"
#include "core/settings/IniFile.h"

namespace {

struct Line {
    std::string text;
    std::string ending;
    bool operator==(const Line&) const = default;
};

// The file's lines as the INI file sees them: split at "\n", a "\r" before it belongs to
// the ending.
std::vector<Line> splitLines(std::string_view content) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < content.size()) {
        const std::size_t nl = content.find('\n', pos);
        if (nl == std::string_view::npos) {
            const std::string_view last = content.substr(pos);
            const bool cr = last.ends_with('\r');  // a CRLF cut short
            lines.push_back(
                {std::string(last.substr(0, last.size() - (cr ? 1 : 0))), cr ? "\r" : ""});
            break;
        }
        const bool crlf = nl > pos && content[nl - 1] == '\r';
        lines.push_back(
            {std::string(content.substr(pos, nl - pos - (crlf ? 1 : 0))), crlf ? "\r\n" : "\n"});
        pos = nl + 1;
    }
    return lines;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// A name as the file matches it: without surrounding blanks, ASCII letters folded.
std::string folded(std::string_view name) {
    std::string out(trim(name));
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// What reading a stored value gives: no surrounding blanks, at most 2,047 bytes, cut back
// to the start of a UTF-8 character.
std::string asRead(std::string_view value) {
    std::string out(trim(value));
    if (out.size() >= 2048) {
        std::size_t n = 2047;
        while (n > 0 && (static_cast<unsigned char>(out[n]) & 0xC0) == 0x80) {
            --n;
        }
        out.resize(n);
    }
    return out;
}

// Section and key names the document mentions (a bounded few), to compare their values
// before and after the write.
std::vector<std::pair<std::string, std::string>> namesIn(const std::vector<Line>& lines) {
    std::vector<std::string> sections;
    std::vector<std::string> keys;
    for (const Line& line : lines) {
        const std::string_view text = trim(line.text);
        if (text.starts_with('[') && sections.size() < 6) {
            sections.emplace_back(trim(text.substr(1, text.find(']') - 1)));
        } else if (const std::size_t eq = line.text.find('=');
                   eq != std::string::npos && keys.size() < 6) {
            keys.emplace_back(trim(std::string_view(line.text).substr(0, eq)));
        }
    }
    std::vector<std::pair<std::string, std::string>> names;
    for (const std::string& section : sections) {
        for (const std::string& key : keys) {
            names.emplace_back(section, key);
        }
    }
    return names;
}

// The part of `data` up to the next NUL (all of it when there is none), moving past it.
std::optional<std::string_view> nextPart(std::string_view& data) {
    const std::size_t nul = data.find('\0');
    if (nul == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view part = data.substr(0, nul);
    data.remove_prefix(nul + 1);
    return part;
}

void checkLines(const std::vector<Line>& before, const std::vector<Line>& after,
                std::string_view section, std::string_view key, std::string_view value) {
    std::string eol = "\n";
    for (const Line& line : before) {
        if (line.ending == "\n" || line.ending == "\r\n") {
            eol = line.ending;
            break;
        }
    }
    // The old last line may gain the file's line ending (or the LF its CR lacked), no other
    // line changes its ending.
    auto sameLine = [&](std::size_t oldIndex, const Line& now) {
        const Line& old = before[oldIndex];
        const bool last = oldIndex + 1 == before.size();
        return now.text == old.text &&
               (now.ending == old.ending || (last && old.ending.empty() && now.ending == eol) ||
                (last && old.ending == "\r" && now.ending == "\r\n"));
    };
    const std::string keyLine = std::string(key) + "=" + std::string(value);

    if (after.size() == before.size()) {
        std::size_t changed = 0;
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (after[i] == before[i]) {
                continue;
            }
            ++changed;
            const std::string& old = before[i].text;
            FUZZ_CHECK(old.find('=') != std::string::npos, "only a key line is replaced");
            FUZZ_CHECK(after[i].text == old.substr(0, old.find('=') + 1) + std::string(value) &&
                           after[i].ending == before[i].ending,
                       "the value is replaced after the key and its \"=\"");
        }
        FUZZ_CHECK(changed <= 1, "one line is replaced");
        return;
    }
    FUZZ_CHECK(after.size() > before.size() && after.size() <= before.size() + 3,
               "at most a blank line, a section line and a key line are added");
    const std::size_t added = after.size() - before.size();
    if (added == 1) {
        std::size_t at = 0;
        while (at < before.size() && after[at].text == before[at].text) {
            ++at;
        }
        FUZZ_CHECK(after[at].text == keyLine && after[at].ending == eol,
                   "the key's line is inserted");
        for (std::size_t i = 0; i < before.size(); ++i) {
            FUZZ_CHECK(sameLine(i, after[i < at ? i : i + 1]), "every other line stays");
        }
        return;
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
        FUZZ_CHECK(sameLine(i, after[i]), "a new section leaves the lines before it");
    }
    const std::size_t first = before.size();
    if (added == 3) {
        FUZZ_CHECK(after[first] == (Line{"", eol}), "a blank line before a new section");
    }
    FUZZ_CHECK(after[after.size() - 2] == (Line{"[" + std::string(section) + "]", eol}) &&
                   after.back() == (Line{keyLine, eol}),
               "a new section at the end holds the key");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view section = "s", key = "k", value = "v";
    if (const auto part = nextPart(input)) {
        section = *part;
        if (const auto keyPart = nextPart(input)) {
            key = *keyPart;
            if (const auto valuePart = nextPart(input)) {
                value = *valuePart;
            }
        }
    }
    const std::string_view document = input;
    const std::vector<Line> before = splitLines(document);

    static const std::string path = ScratchFolder::instance().path("fuzz.ini");
    ScratchFolder::write(
        path, std::span(reinterpret_cast<const std::uint8_t*>(document.data()), document.size()));
    const auto names = namesIn(before);
    std::map<std::pair<std::string, std::string>, std::optional<std::string>> oldValues;
    {
        const kelmo::IniFile reader(path);
        for (const auto& [s, k] : names) {
            oldValues[{s, k}] = reader.readString(s, k);
        }
    }

    kelmo::IniFile ini(path);
    try {
        ini.writeString(section, key, value);
    } catch (const std::invalid_argument&) {
        const std::vector<std::uint8_t> now = ScratchFolder::read(path);
        FUZZ_CHECK(
            std::string_view(reinterpret_cast<const char*>(now.data()), now.size()) == document,
            "a refused write leaves the file");
        return 0;
    } catch (const kelmo::IniWriteError&) {
        FUZZ_CHECK(false, "a readable file in a writable folder can be written");
    }

    const std::vector<std::uint8_t> written = ScratchFolder::read(path);
    const std::vector<Line> after =
        splitLines(std::string_view(reinterpret_cast<const char*>(written.data()), written.size()));
    checkLines(before, after, section, key, value);

    const std::string expected = asRead(value);
    FUZZ_CHECK(ini.readString(section, key) == expected, "the writer reads its value back");
    const kelmo::IniFile fresh(path);
    FUZZ_CHECK(fresh.readString(section, key) == expected, "a new reader reads the value back");
    for (const auto& [s, k] : names) {
        if (folded(s) == folded(section) && folded(k) == folded(key)) {
            continue;
        }
        FUZZ_CHECK((fresh.readString(s, k) == oldValues[{s, k}]), "every other key stays");
    }
    const std::optional<std::int32_t> number = kelmo::ParseInteger(expected);
    FUZZ_CHECK(fresh.readInteger(section, key, -7) == number.value_or(-7),
               "a number reads as its text");
    FUZZ_CHECK(fresh.readBool(section, key, true) == (!number || *number != 0),
               "a flag reads as its number");

    // Deleting the key takes out its line and no other.
    ini.deleteKey(section, key);
    const std::vector<std::uint8_t> deleted = ScratchFolder::read(path);
    const std::vector<Line> left =
        splitLines(std::string_view(reinterpret_cast<const char*>(deleted.data()), deleted.size()));
    FUZZ_CHECK(left.size() + 1 == after.size(), "one line is deleted");
    std::size_t gone = 0;
    while (gone < left.size() && left[gone] == after[gone]) {
        ++gone;
    }
    FUZZ_CHECK(
        after[gone].text.find('=') != std::string::npos &&
            folded(std::string_view(after[gone].text).substr(0, after[gone].text.find('='))) ==
                folded(key),
        "the deleted line is the key's");
    for (std::size_t i = gone; i < left.size(); ++i) {
        FUZZ_CHECK(left[i] == after[i + 1], "the lines after the key's stay");
    }
    return 0;
}
