#pragma once

#include <string_view>

namespace kelmo {

// Names in the formats read here (INI sections and keys, a catalogue's charset, version
// block paths, file extensions) match without regard to the case of ASCII letters; other
// bytes, UTF-8 among them, compare as they are.
constexpr char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace kelmo
