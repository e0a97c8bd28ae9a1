#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelmo {

// Reads a 32-bit signed integer the way the program's settings texts are read:
// leading spaces (0x20 only), one optional sign, then either hexadecimal digits after
// "$", "x", "X", "0x" or "0X" (any 32-bit pattern, so "$FFFFFFFF" is -1; a "-" sign
// negates the pattern) or decimal digits within the signed 32-bit range. Nothing may
// follow the digits, not even a space. Returns nothing for any other text.
std::optional<std::int32_t> ParseInteger(std::string_view text);

// The value of a hexadecimal digit in either case, -1 for any other character.
int HexDigitValue(char c);

}  // namespace kelmo
