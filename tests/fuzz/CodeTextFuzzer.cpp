// The rules for codes, bit counts and lists of codes against a plain reading of the same
// rules, and a list read back from the text the settings file keeps of it.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "core/IntegerText.h"
#include "core/settings/CodeRules.h"

namespace {

// Restates the code rule without calling CodeRules.h, so the two can be compared. " abc" passes
// here, since only four spaces together are refused. A byte of 0x80 or more fails whether char is
// signed (negative, below 0x20) or unsigned (above 0x7E).
bool isCode(std::string_view text) {
    return text.size() == 4 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }) &&
           text != "    ";
}

// Swaps ASCII letters only, independent of the locale; other bytes come back as they are.
char flippedCase(char c) {
    if (c >= 'a' && c <= 'z') {
        return static_cast<char>(c - 'a' + 'A');
    }
    if (c >= 'A' && c <= 'Z') {
        return static_cast<char>(c - 'A' + 'a');
    }
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    FUZZ_CHECK(kelmo::CodeProblem(text).empty() == isCode(text), "a code is four printable bytes");
    // The length test inside isCode runs first, so front() and back() are never called on empty
    // input.
    FUZZ_CHECK(kelmo::StoredCodeProblem(text).empty() ==
                   (isCode(text) && text.front() != ' ' && text.back() != ' '),
               "a stored code has no space at its ends");

    const std::optional<std::int32_t> integer = kelmo::ParseInteger(text);
    const std::optional<std::uint8_t> bitCount = kelmo::BitCountOf(text);
    // An integer of 256 must give no bit count, not wrap to 0 in the uint8_t.
    FUZZ_CHECK(bitCount.has_value() == (integer && *integer >= 1 && *integer <= 255) &&
                   (!bitCount || *bitCount == *integer),
               "a bit count is an integer from 1 to 255");
    FUZZ_CHECK(kelmo::BitCountProblem(text).empty() == bitCount.has_value(),
               "a bit count's problem is told exactly when there is one");

    const kelmo::CodeList list = kelmo::ParseCodeList(text);
    std::string firstProblem;
    for (const std::string& code : list.codes) {
        FUZZ_CHECK(!code.empty() && code.find_first_of(" ,") == std::string::npos,
                   "a listed code holds no separator");
        // Bad codes stay in the list too, so only the first problem met is kept for the comparison
        // after the loop.
        if (firstProblem.empty()) {
            firstProblem = kelmo::CodeProblem(code);
        }
        std::string flipped = code;
        std::transform(flipped.begin(), flipped.end(), flipped.begin(), flippedCase);
        FUZZ_CHECK(kelmo::CodeListHas(list.codes, flipped), "a listed code is found in any case");
    }
    FUZZ_CHECK(list.problem == firstProblem, "the list's problem is that of its first bad code");
    // Holds for bad codes as well; a code with a separator inside would come back split in two.
    FUZZ_CHECK(kelmo::ParseCodeList(kelmo::JoinCodeList(list.codes)).codes == list.codes,
               "a list reads back from the text kept of it");
    return 0;
}
