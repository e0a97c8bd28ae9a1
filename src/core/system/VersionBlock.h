#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelmo {

// One string of the version block embedded in the executable at `path`, as a line
// "<Field> : <value>". `index` picks the field from VersionFieldNames; any index outside
// 0..7 asks for "FileVersion". The first translation of the block is used, and a string
// that is missing or empty gives "<Field> : None". "unidentified" when the file cannot be
// read, is not an ELF file, has no version block, or the block has no translation.
// Never throws; the file is treated as hostile input and read within fixed limits.
std::string GetVersionInfoText(const std::string& path, int index);

// The names a version block can be asked for by GetVersionInfoText, each with the leading
// backslash of its query path.
inline constexpr std::array<std::string_view, 8> VersionFieldNames = {
    "\\CompanyName",    "\\FileDescription",  "\\FileVersion", "\\InternalName",
    "\\LegalCopyright", "\\OriginalFilename", "\\ProductName", "\\ProductVersion",
};

// The version block as the build stores it (cmake/VersionInfo.cmake writes it into an ELF
// section of its own). All integers are little-endian:
//
//   8 bytes  magic "KELMOVI1"
//   u16      number of entries
//   entries, each:
//     u16    length of the query path in bytes
//     u16    length of the value in bytes
//     bytes  query path (ASCII, for example "\StringFileInfo\041103A4\FileVersion")
//     bytes  value
//
// Entries: "\" holds the fixed part (the 52-byte layout of a Windows VS_FIXEDFILEINFO),
// "\VarFileInfo\Translation" the translation list (u32 each: language in the low half,
// code page in the high half), "\StringFileInfo\<LLLLCCCC>\<Name>" the strings as UTF-8
// without a terminator; an empty string is stored with length 0.
namespace version_block {
inline constexpr std::string_view kSectionName = ".kelmo.version";
inline constexpr std::string_view kMagic = "KELMOVI1";

// Upper limit of a block that is read at all; the build's blocks are a few hundred bytes.
inline constexpr std::size_t kMaxSize = 64 * 1024;

// Finds the version block section in the ELF file at `path` and returns its bytes; nullopt
// when the file cannot be read, is not a well-formed ELF file, or has no such section.
std::optional<std::vector<std::uint8_t>> readFromFile(const std::string& path);

// The value of the entry whose query path equals `queryPath` (ASCII letters compared
// without case, as the Windows version functions do). An empty span when the block is
// malformed or the entry is absent; a present entry of length 0 also gives an empty span.
std::span<const std::uint8_t> query(std::span<const std::uint8_t> block,
                                    std::string_view queryPath);
}  // namespace version_block

}  // namespace kelmo
