#pragma once

#include <cstddef>
#include <ostream>
#include <string_view>

#include "core/i18n/Translation.h"

namespace kelmo {

// A constant text, marked for the catalogue where it is defined and translated each time it
// is read, so that it can be defined before the language is chosen:
//
//   inline constexpr TranslatableText kWarning{N_("Warning")};
//   std::string_view caption = kWarning;  // "警告" under a Japanese locale
//
// It reads like the std::string_view it replaces (data(), size(), conversion, comparison);
// every read gives the translation current at that moment.
class TranslatableText {
public:
    constexpr explicit TranslatableText(const char* msgid) : msgid_(msgid) {}

    // The English text as written in the code.
    constexpr const char* msgid() const { return msgid_; }

    // The translated text; NUL-terminated and alive for the rest of the process.
    const char* c_str() const { return Tr(msgid_); }
    std::string_view view() const { return c_str(); }
    operator std::string_view() const { return view(); }
    const char* data() const { return c_str(); }
    std::size_t size() const { return view().size(); }

    friend bool operator==(const TranslatableText& text, std::string_view other) {
        return text.view() == other;
    }
    friend std::ostream& operator<<(std::ostream& out, const TranslatableText& text) {
        return out << text.view();
    }

private:
    const char* msgid_;
};

}  // namespace kelmo
