#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelmo {

// What may be written into a file as a code or a bit count. The settings dialog, the
// settings file's values and kelmo-cli's options are all checked here, so that nothing the
// user typed reaches a file unless it is exactly what a player will read back.

// A code is exactly four bytes of printable ASCII (0x20 to 0x7E), not all spaces: the
// four bytes of a FourCC field as players compare them. Why `text` is not one, in the
// user's language; empty when it is.
std::string CodeProblem(std::string_view text);

// A code as a setting keeps it: a code that neither starts nor ends with a space, since the
// settings file's values lose their surrounding blanks ("MP4 " would come back as "MP4").
std::string StoredCodeProblem(std::string_view text);

// A bit count is an integer from 1 to 255 in the integer syntax of the settings texts
// (core/IntegerText.h): the field is written as one byte. Why `text` is not one, in the
// user's language; empty when it is.
std::string BitCountProblem(std::string_view text);

// The byte `text` stands for, nothing when BitCountProblem(text) is not empty.
std::optional<std::uint8_t> BitCountOf(std::string_view text);

// A list of further codes as the settings file, the dialog and kelmo-cli hold it: codes
// separated by spaces or commas (so a code of such a list holds neither), each one a code.
struct CodeList {
    std::vector<std::string> codes;  // in the order given, as typed
    std::string problem;             // why the first code that is not one is not; else empty
};
CodeList ParseCodeList(std::string_view text);

// The codes separated by single spaces, as the settings file keeps a list.
std::string JoinCodeList(const std::vector<std::string>& codes);

// Whether `code` (four bytes) is one of `codes`, regardless of the case of ASCII letters, as
// the codec table is searched.
bool CodeListHas(const std::vector<std::string>& codes, std::string_view code);

}  // namespace kelmo
