// The integer text parser against a plain reference reading of the same rule, and the
// texts of every value read back as that value.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "core/IntegerText.h"

namespace {

// Spaces, a sign, then "$", "x", "X", "0x" or "0X" and up to eight significant hex digits
// taken as a 32-bit pattern, or decimal digits within the int32 range; nothing after them.
std::optional<std::int32_t> reference(std::string_view text) {
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) {
        return std::nullopt;
    }
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    std::string_view digits = text.substr(i);
    const bool hex = digits.starts_with('$') || digits.starts_with('x') ||
                     digits.starts_with('X') || digits.starts_with("0x") ||
                     digits.starts_with("0X");
    if (hex) {
        digits.remove_prefix(digits.starts_with('0') ? 2 : 1);
    }
    const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
    if (digits.empty() || digits.find_first_not_of(allowed) != std::string_view::npos) {
        return std::nullopt;
    }
    // Leading zeros do not count toward the width.
    const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size());
    const std::string significant(digits.substr(first));
    if (hex) {
        if (significant.size() > 8) {
            return std::nullopt;
        }
        std::uint32_t pattern = significant.empty() ? 0 : std::stoul(significant, nullptr, 16);
        if (negative) {
            pattern = ~pattern + 1;
        }
        std::int32_t value;
        std::memcpy(&value, &pattern, sizeof value);
        return value;
    }
    if (significant.size() > 10) {
        return std::nullopt;
    }
    const long long magnitude = significant.empty() ? 0 : std::stoll(significant);
    const long long value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(kelmo::ParseInteger(text) == reference(text), "the parser follows the rule");

    if (size >= 4) {
        std::int32_t value;
        std::memcpy(&value, data, sizeof value);
        char hex[16];
        std::snprintf(hex, sizeof hex, "$%X", static_cast<unsigned>(value));
        FUZZ_CHECK(kelmo::ParseInteger(std::to_string(value)) == value, "decimal text reads back");
        FUZZ_CHECK(kelmo::ParseInteger(hex) == value, "hex text reads back");
        FUZZ_CHECK(kelmo::ParseInteger(" +" + std::to_string(value < 0 ? 0 : value)) ==
                       (value < 0 ? 0 : value),
                   "leading spaces and a plus sign");
    }
    return 0;
}
