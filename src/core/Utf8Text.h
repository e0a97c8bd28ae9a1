#pragma once

#include <cstddef>
#include <string_view>

namespace kelmo {

// File names are bytes, not always UTF-8, and both programs show them with each byte that is
// no character escaped: kelmo-cli quotes them for a shell, the window escapes them in its
// results. Both must agree on what a character is, so the test is made here, once.

// The length of the UTF-8 sequence that `s` starts with, 1 to 4; 0 when `s` is empty or does
// not start with a valid sequence: a stray continuation byte, a lead byte no sequence has
// (C0, C1, F5 to FF), an overlong form, a surrogate (U+D800 to U+DFFF), a code point past
// U+10FFFF, or a sequence cut short by the end of `s` or by a byte that cannot continue it.
std::size_t Utf8SequenceLength(std::string_view s);

}  // namespace kelmo
