#include "cli/QuotedPath.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using kelmo::cli::QuotedPath;

// Every path that holds something other than printable UTF-8 is quoted whole; each byte
// that starts no valid sequence becomes \xHH on its own, so the bytes after it are read
// afresh.
TEST(QuotedPathTest, QuotesExactlyWhatAShellOrATerminalWouldMisread) {
    struct Case {
        std::string_view path;
        const char* printed;
    };
    const Case cases[] = {
        {"", ""},
        {"plain.avi", "plain.avi"},
        {"dir/with space.avi", "dir/with space.avi"},
        {"it's.avi", "it's.avi"},
        {"back\\slash.avi", "back\\slash.avi"},
        {"x$'.avi", "x$'.avi"},
        {"\xe6\x97\xa5\xe6\x9c\xac.avi", "\xe6\x97\xa5\xe6\x9c\xac.avi"},  // two kanji
        {"\xf0\x9f\x8e\xac.avi", "\xf0\x9f\x8e\xac.avi"},                  // U+1F3AC
        {"nbsp\xc2\xa0.avi", "nbsp\xc2\xa0.avi"},  // U+00A0, the first after the C1 controls
        // Controls: the ones bash's $'...' has a letter for, the others in hex.
        {"a\nb", "$'a\\nb'"},
        {"a\tb", "$'a\\tb'"},
        {"\a\b\v\f\r\x1b", "$'\\a\\b\\v\\f\\r\\e'"},
        {"\x01|\x1f", "$'\\x01|\\x1F'"},
        {std::string_view("nul\0", 4), "$'nul\\x00'"},
        {"del\x7f", "$'del\\x7F'"},
        {"c1\xc2\x80\xc2\x9f", "$'c1\\xC2\\x80\\xC2\\x9F'"},
        // Once quoted, ' and \ are escaped; everything else printable stays as it is.
        {"it's\n", "$'it\\'s\\n'"},
        {"a\\b\n", "$'a\\\\b\\n'"},
        {"\xe6\x97\xa5\n", "$'\xe6\x97\xa5\\n'"},
        // A plain path must not pass for a quoted one.
        {"$'x'", "$'$\\'x\\''"},
        // Bytes that are no character.
        {"\xff\xfe", "$'\\xFF\\xFE'"},
        {"stray\x80", "$'stray\\x80'"},
        {"latin-1 \xe9t\xe9", "$'latin-1 \\xE9t\\xE9'"},
        {"\xc0\xaf", "$'\\xC0\\xAF'"},           // an overlong "/"
        {"\xe0\x80\xaf", "$'\\xE0\\x80\\xAF'"},  // an overlong "/" in three bytes
        {"\xf0\x80\x80\xaf", "$'\\xF0\\x80\\x80\\xAF'"},
        {"\xed\xa0\x80", "$'\\xED\\xA0\\x80'"},           // a surrogate, U+D800
        {"\xf4\x90\x80\x80", "$'\\xF4\\x90\\x80\\x80'"},  // past U+10FFFF
        {"\xf5\x80\x80\x80", "$'\\xF5\\x80\\x80\\x80'"},
        {"end\xe6\x97", "$'end\\xE6\\x97'"},  // cut short by the end of the path
        {"\xe6\x97x", "$'\\xE6\\x97x'"},      // cut short by an ASCII byte
        {"\xe6\x97\xa5\xe6", "$'\xe6\x97\xa5\\xE6'"},
        // A path that ends inside a sequence is read no further, whatever follows it.
        {std::string_view("\xe6\x97\xa5", 2), "$'\\xE6\\x97'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QuotedPath(c.path), c.printed) << testing::PrintToString(c.path);
    }
}

}  // namespace
