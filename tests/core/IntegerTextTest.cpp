#include <gtest/gtest.h>

#include "core/IntegerText.h"

namespace {

struct IntegerCase {
    const char* text;
    std::optional<std::int32_t> value;
};

TEST(ParseInteger, AcceptsTheProgramsIntegerSyntax) {
    const IntegerCase cases[] = {
        {"24", 24},
        {"16", 16},
        {"  300", 300},
        {"+7", 7},
        {"-1", -1},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"$20", 32},
        {"x20", 32},
        {"X1f", 31},
        {"0x20", 32},
        {"0X20", 32},
        {"$FFFFFFFF", -1},
        {"-$1", -1},
        {"$80000000", INT32_MIN},
        {"-0x10", -16},
        {"007", 7},
    };
    for (const IntegerCase& c : cases) {
        EXPECT_EQ(kelmo::ParseInteger(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(ParseInteger, RejectsEverythingElse) {
    const char* invalid[] = {
        "",    " ",          "+",           "-",          "abc", "12 ", "1 2", "$",   "0x",   "x",
        "$1G", "2147483648", "-2147483649", "$100000000", "\t5", "5\n", "++1", "1.0", "１２",
    };
    for (const char* text : invalid) {
        EXPECT_EQ(kelmo::ParseInteger(text), std::nullopt) << '"' << text << '"';
    }
}

}  // namespace
