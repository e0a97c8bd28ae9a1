/*
 * Decides whether typed text may be used as a code, a stored code, a bit count or a list of codes.
 * The checks report through a string: empty means accepted, otherwise it holds the translated
 * reason. CodeProblem is the base rule; the stored form adds one condition to it, and the list
 * parser applies it to each item it cuts out. The list is matched later without regard to ASCII
 * case, so codes stay as typed.
 */
#include "core/settings/CodeRules.h"

#include <algorithm>

#include "core/AsciiText.h"
#include "core/IntegerText.h"
#include "core/i18n/Translation.h"

namespace kelmo {
namespace {

constexpr std::size_t kCodeLength = 4;

// Where char is signed, bytes from 0x80 up are negative and fail the first comparison; where it is
// unsigned they fail the second.
bool isPrintableAscii(char c) {
    return c >= 0x20 && c <= 0x7E;
}

// `text` for a message: control bytes as "\xNN", so that a tab or a line break typed by
// mistake shows; other bytes (UTF-8 included) as they are.
std::string shown(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Without the cast a UTF-8 byte could be negative, pass for a control byte and index kHex
        // out of range. A tab (0x09) gives the digits 0 and 9, so "\x09".
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool isSeparator(char c) {
    return c == ' ' || c == ',';
}

}  // namespace

std::string CodeProblem(std::string_view text) {
    if (text.empty()) {
        return Tr("no code is given; a code is exactly four characters");
    }
    // Checked before the length: "日本" is six bytes, and saying so would mislead.
    if (!std::all_of(text.begin(), text.end(), isPrintableAscii)) {
        return FormatText(Tr("\"%s\" holds a character other than the ASCII letters, digits, "
                             "signs and space; a code is exactly four of them"),
                          {shown(text)});
    }
    // `text` needs no escaping from here on, as it is known to be printable ASCII.
    if (text.size() != kCodeLength) {
        return FormatText(Tr("a code is exactly four characters; \"%s\" has %d"),
                          {text, std::to_string(text.size())});
    }
    if (text.find_first_not_of(' ') == std::string_view::npos) {
        return Tr("four spaces are not a code");
    }
    return {};
}

std::string StoredCodeProblem(std::string_view text) {
    std::string problem = CodeProblem(text);
    // front() and back() need a non-empty text; an empty problem guarantees four characters.
    if (problem.empty() && (text.front() == ' ' || text.back() == ' ')) {
        problem = FormatText(
            Tr("\"%s\" starts or ends with a space, which a code setting cannot hold: the "
               "settings file would drop it"),
            {text});
    }
    return problem;
}

std::string BitCountProblem(std::string_view text) {
    if (BitCountOf(text)) {
        return {};
    }
    return FormatText(Tr("\"%s\" is not a whole number from 1 to 255"), {shown(text)});
}

std::optional<std::uint8_t> BitCountOf(std::string_view text) {
    const std::optional<std::int32_t> value = ParseInteger(text);
    if (!value || *value < 1 || *value > 255) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(*value);
}

// Runs of separators count as one, so "XVID,  DX50" gives two codes and an empty text gives an
// empty list without a problem. A tab does not separate: it stays in its item and makes
// CodeProblem refuse it.
CodeList ParseCodeList(std::string_view text) {
    CodeList list;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (isSeparator(text[pos])) {
            ++pos;
            continue;
        }
        std::size_t end = pos;
        while (end < text.size() && !isSeparator(text[end])) {
            ++end;
        }
        const std::string_view code = text.substr(pos, end - pos);
        // Only the first problem is kept, but parsing goes on and refused items are listed too, so
        // callers must look at `problem` before using `codes`.
        if (list.problem.empty()) {
            list.problem = CodeProblem(code);
        }
        list.codes.emplace_back(code);
        pos = end;
    }
    return list;
}

std::string JoinCodeList(const std::vector<std::string>& codes) {
    std::string joined;
    for (const std::string& code : codes) {
        joined += (joined.empty() ? "" : " ") + code;
    }
    return joined;
}

bool CodeListHas(const std::vector<std::string>& codes, std::string_view code) {
    return std::any_of(codes.begin(), codes.end(), [code](const std::string& listed) {
        return EqualsIgnoringAsciiCase(listed, code);
    });
}

}  // namespace kelmo
