#include "cli/QuotedPath.h"

#include <cstddef>

#include "core/Utf8Text.h"

namespace kelmo::cli {
namespace {

// True for the C0 controls, DEL and the C1 controls (U+0080 to U+009F, C2 80 to C2 9F).
bool IsControl(std::string_view sequence) {
    const auto lead = static_cast<unsigned char>(sequence[0]);
    return lead < 0x20 || lead == 0x7F ||
           (lead == 0xC2 && static_cast<unsigned char>(sequence[1]) < 0xA0);
}

}  // namespace

std::string QuotedPath(std::string_view path) {
    bool plain = !path.starts_with("$'");
    for (std::size_t i = 0; plain && i < path.size();) {
        const std::size_t length = Utf8SequenceLength(path.substr(i));
        plain = length != 0 && !IsControl(path.substr(i, length));
        i += length;
    }
    if (plain) {
        return std::string(path);
    }
    std::string quoted = "$'";
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t length = Utf8SequenceLength(path.substr(i));
        const std::string_view sequence = path.substr(i, length == 0 ? 1 : length);
        i += sequence.size();
        if (length != 0 && !IsControl(sequence)) {
            if (sequence == "'" || sequence == "\\") {
                quoted += '\\';
            }
            quoted += sequence;
            continue;
        }
        // The controls bash's $'...' has a letter for: \a \b \t \n \v \f \r \e.
        constexpr std::string_view kControls = "\a\b\t\n\v\f\r\x1b";
        constexpr std::string_view kLetters = "abtnvfre";
        if (const std::size_t letter = kControls.find(sequence[0]);
            sequence.size() == 1 && letter != std::string_view::npos) {
            quoted += '\\';
            quoted += kLetters[letter];
            continue;
        }
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (const char c : sequence) {
            const auto b = static_cast<unsigned char>(c);
            quoted += "\\x";
            quoted += kHex[b >> 4];
            quoted += kHex[b & 15];
        }
    }
    return quoted + "'";
}

}  // namespace kelmo::cli
