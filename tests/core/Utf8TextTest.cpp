#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/Utf8Text.h"

namespace {

struct SequenceCase {
    std::string_view bytes;
    std::size_t length;
};

TEST(Utf8SequenceLength, MeasuresTheFirstSequenceOrRefusesIt) {
    using namespace std::string_view_literals;
    const SequenceCase cases[] = {
        // Valid: the first sequence alone counts, whatever follows it.
        {"a"sv, 1},
        {"\0"sv, 1},
        {"\x7F"sv, 1},
        {"ab"sv, 1},
        {"\xC2\x80"sv, 2},          // U+0080, the shortest two-byte form
        {"\xDF\xBF"sv, 2},          // U+07FF
        {"\xE0\xA0\x80"sv, 3},      // U+0800, the shortest three-byte form
        {"\xE6\x97\xA5x"sv, 3},     // U+65E5
        {"\xED\x9F\xBF"sv, 3},      // U+D7FF, just below the surrogates
        {"\xEE\x80\x80"sv, 3},      // U+E000, just above them
        {"\xEF\xBF\xBF"sv, 3},      // U+FFFF
        {"\xF0\x90\x80\x80"sv, 4},  // U+10000, the shortest four-byte form
        {"\xF0\x9F\x8E\xAC"sv, 4},  // U+1F3AC
        {"\xF4\x8F\xBF\xBF"sv, 4},  // U+10FFFF, the last code point
        // Overlong forms of "/" and of the shortest code point of each length.
        {"\xC0\xAF"sv, 0},
        {"\xC1\xBF"sv, 0},
        {"\xE0\x80\xAF"sv, 0},
        {"\xE0\x9F\xBF"sv, 0},
        {"\xF0\x80\x80\xAF"sv, 0},
        {"\xF0\x8F\xBF\xBF"sv, 0},
        // Surrogates, U+D800 and U+DFFF.
        {"\xED\xA0\x80"sv, 0},
        {"\xED\xBF\xBF"sv, 0},
        // Past U+10FFFF, and lead bytes no sequence has.
        {"\xF4\x90\x80\x80"sv, 0},
        {"\xF5\x80\x80\x80"sv, 0},
        {"\xF8\x88\x80\x80\x80"sv, 0},
        {"\xFE"sv, 0},
        {"\xFF"sv, 0},
        // Cut short by the end, or by a byte that cannot continue the sequence.
        {""sv, 0},
        {"\xC2"sv, 0},
        // (The rest of the sequence lies past the end, so that only the size can refuse it.)
        {"\xE6\x97\xA5"sv.substr(0, 2), 0},
        {"\xF0\x9F\x8E\xAC"sv.substr(0, 3), 0},
        {"\xE6\x97x"sv, 0},
        {"\xE6x\xA5"sv, 0},
        {"\xF0\x9F\x8E\xC2"sv, 0},
        {"\xC2\xC2\x80"sv, 0},
        // Stray continuation bytes.
        {"\x80"sv, 0},
        {"\xBF"sv, 0},
        {"\x80\x80"sv, 0},
    };
    for (const SequenceCase& c : cases) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string shown;
        for (const char b : c.bytes) {
            shown += {' ', kHex[static_cast<unsigned char>(b) >> 4], kHex[b & 15]};
        }
        EXPECT_EQ(kelmo::Utf8SequenceLength(c.bytes), c.length) << "bytes: " << shown;
    }
}

}  // namespace
