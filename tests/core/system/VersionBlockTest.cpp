/*
 * Checks the reader that turns a program's version block into one "name : value" line, and the
 * lookup of the logon user's name. Two probe executables supply real blocks. The tests query them
 * directly, or load one into memory, edit its bytes and write the copy into a temporary folder for
 * GetVersionInfoText to read. Two answers must be kept apart: "unidentified" means that no usable
 * block was found, "None" that the block was read but the string is missing or empty. A test that
 * calls layoutOf has to check HasFailure before using the offsets, because layoutOf reports
 * problems without stopping.
 */
#include "core/settings/UserAccount.h"
#include "core/system/VersionBlock.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kelmo::GetVersionInfoText;

namespace {

const std::string kProgram = KELMO_PROBE_PROGRAM;
const std::string kForeign = KELMO_PROBE_FOREIGN;
const std::string kUnidentified = "unidentified";

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector, not an error.
Bytes readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// `from` must not exceed bytes.size(), since it is added to begin() unchecked. No match gives
// npos.
std::size_t find(const Bytes& bytes, std::string_view needle, std::size_t from = 0) {
    const auto it = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                                needle.begin(), needle.end());
    return it == bytes.end() ? std::string::npos : static_cast<std::size_t>(it - bytes.begin());
}

// Overwrites in place and never resizes, so `to` must be as long as `from`: a shorter one leaves a
// tail of the old text, a longer one runs over the bytes behind it. The search resumes one byte
// after each match, so it ends even if `to` contains `from`.
void replaceAll(Bytes& bytes, std::string_view from, std::string_view to) {
    for (std::size_t at = find(bytes, from); at != std::string::npos;
         at = find(bytes, from, at + 1)) {
        std::copy(to.begin(), to.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

// Lowest byte first: 34 12 read with width 2 gives 0x1234. The width may be at most 8, and at()
// throws when the field reaches past the end.
std::uint64_t getLe(const Bytes& bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<std::uint64_t>(bytes.at(at + i)) << (8 * i);
    }
    return value;
}

// The reverse of getLe. Bits of `value` above `width` bytes are dropped, so 0xfffe with width 2 is
// stored as fe ff.
void putLe(Bytes& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Where the probe's version block and its section header lie. The tests run on x86-64, so
// the probes are 64-bit little-endian ELF files; the section header is found as the one
// whose file offset is where the block's magic sits.
struct ProbeLayout {
    std::size_t shoff = 0;
    std::size_t shnum = 0;
    std::size_t block = 0;           // file offset of the block
    // 0 stands for "not found": the ELF header lies at offset 0, so no section header can be
    // there.
    std::size_t blockHeader = 0;     // file offset of its section header
    std::size_t translationKey = 0;  // file offset of "\VarFileInfo\Translation"
};

// Returns a value, so it cannot use ASSERT, which needs a void function. It records failures with
// EXPECT and still returns, possibly with npos or 0 in the offsets.
ProbeLayout layoutOf(const Bytes& elf) {
    ProbeLayout layout;
    EXPECT_EQ(elf.at(4), 2) << "64-bit ELF expected";
    EXPECT_EQ(elf.at(5), 1) << "little-endian ELF expected";
    // 0x28 and 0x3c are where a 64-bit ELF header keeps the offset and the number of its section
    // headers.
    layout.shoff = getLe(elf, 0x28, 8);
    layout.shnum = getLe(elf, 0x3c, 2);
    layout.block = find(elf, kelmo::version_block::kMagic);
    layout.translationKey = find(elf, "\\VarFileInfo\\Translation");
    for (std::size_t i = 0; i < layout.shnum; ++i) {
        // A 64-bit section header takes 64 bytes: its type is at +4, its file offset at +24 and
        // its size at +32.
        const std::size_t header = layout.shoff + i * 64;
        if (getLe(elf, header + 24, 8) == layout.block) {
            layout.blockHeader = header;
        }
    }
    EXPECT_NE(layout.block, std::string::npos);
    EXPECT_NE(layout.translationKey, std::string::npos);
    EXPECT_NE(layout.blockHeader, 0u);
    return layout;
}

class VersionInfoTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in the string itself, so it needs a writable buffer, and
        // the folder's name is known only after the call.
        std::string pattern = (fs::temp_directory_path() / "version_block_tests.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A name used twice in one test replaces the earlier file, as writeAll truncates.
    fs::path write(const std::string& name, const Bytes& bytes) {
        const fs::path path = dir_ / name;
        writeAll(path, bytes);
        return path;
    }

    fs::path dir_;
};

struct IndexCase {
    int index;
    std::string expected;
};

TEST_F(VersionInfoTextTest, ReadsTheProgramsOwnStrings) {
    const std::vector<IndexCase> cases = {
        {0, "CompanyName : Brindlecraft"},
        {2, "FileVersion : 1.0.3.6"},
        {5, "OriginalFilename : kelmo"},
        {6, "ProductName : KELMO"},
        // The string: the same version as the file and the fixed part.
        {7, "ProductVersion : 1.0.3.6"},
        // Out-of-range indexes all ask for the file version.
        {8, "FileVersion : 1.0.3.6"},
        {100, "FileVersion : 1.0.3.6"},
        {INT_MAX, "FileVersion : 1.0.3.6"},
        {-1, "FileVersion : 1.0.3.6"},
        {INT_MIN, "FileVersion : 1.0.3.6"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetVersionInfoText(kProgram, c.index), c.expected) << "index " << c.index;
    }
    // The values of these fields are not pinned down, only that they exist. The label printed
    // before the separator is one character shorter than its entry in VersionFieldNames.
    for (int index : {1, 3, 4}) {
        const std::string text = GetVersionInfoText(kProgram, index);
        EXPECT_EQ(text.find(" : "), kelmo::VersionFieldNames[index].size() - 1) << text;
        EXPECT_EQ(text.find("None"), std::string::npos) << text;
    }
}

TEST_F(VersionInfoTextTest, ReadsAnotherLanguageAndReportsMissingAndEmptyStrings) {
    const std::vector<IndexCase> cases = {
        {0, "CompanyName : Brindlecraft"}, {1, "FileDescription : None"},  // stored empty
        {2, "FileVersion : 2.5.0.1"},      {3, "InternalName : None"},     // left out of the block
        {5, "OriginalFilename : probe"},
    };
    // A string stored empty and one left out give the same "None", so a caller cannot tell them
    // apart.
    for (const auto& c : cases) {
        EXPECT_EQ(GetVersionInfoText(kForeign, c.index), c.expected) << "index " << c.index;
    }
}

TEST_F(VersionInfoTextTest, UsesOnlyTheFirstTranslation) {
    const Bytes probe = readAll(kForeign);

    // The block lists 0409/04B0 first and 0411/03A4 second; renaming the second translation's
    // strings changes nothing, renaming the first one's leaves its strings unfound.
    Bytes second = probe;
    // Only the last digit changes, so the key keeps its length and everything behind it stays in
    // place.
    replaceAll(second, "\\041103A4\\", "\\041103A5\\");
    EXPECT_EQ(GetVersionInfoText(write("second", second).string(), 2), "FileVersion : 2.5.0.1");

    Bytes first = probe;
    replaceAll(first, "\\040904B0\\", "\\040904B1\\");
    // The block itself is still sound, hence "None" and not "unidentified".
    EXPECT_EQ(GetVersionInfoText(write("first", first).string(), 2), "FileVersion : None");
}

TEST_F(VersionInfoTextTest, FilesWithoutAVersionBlockAreUnidentified) {
    const fs::path text = write("notes.txt", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    const fs::path empty = write("empty", {});
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // Cut at its zero byte, the last path would name the probe program, which has a version.
    // Getting "unidentified" shows that the whole string counts.
    const std::vector<std::string> paths = {
        text.string(),
        empty.string(),
        (dir_ / "missing.exe").string(),
        "",
        dir_.string(),                          // a directory
        fifo.string(),                          // nobody writes to it: must not block
        "/dev/zero",                            // endless
        "/proc/self/exe",                       // an ELF file without a block (this test)
        kProgram + std::string(1, '\0') + "x",  // an embedded zero byte
    };
    for (const auto& path : paths) {
        EXPECT_EQ(GetVersionInfoText(path, 2), kUnidentified) << path;
    }
}

TEST_F(VersionInfoTextTest, EveryTruncatedCopyIsUnidentified) {
    const Bytes probe = readAll(kProgram);
    const fs::path copy = write("truncated", probe);
    // Shrinking one copy step by step; the section headers sit at the end of the file, so
    // no truncated copy holds a complete version block.
    for (std::size_t size = probe.size(); size-- > 0;) {
        ASSERT_EQ(::truncate(copy.c_str(), static_cast<off_t>(size)), 0);
        ASSERT_EQ(GetVersionInfoText(copy.string(), 2), kUnidentified) << "size " << size;
    }
}

TEST_F(VersionInfoTextTest, CorruptedCopiesAreUnidentified) {
    const Bytes probe = readAll(kProgram);
    const ProbeLayout at = layoutOf(probe);
    // Without this stop, a failed search would leave npos or 0 in the offsets and the rows below
    // would damage the wrong bytes.
    ASSERT_FALSE(HasFailure());
    const std::size_t blockType = at.blockHeader + 4;
    const std::size_t blockOffset = at.blockHeader + 24;
    const std::size_t blockSize = at.blockHeader + 32;
    // The two-byte entry count follows the magic, and the first entry's key length follows the
    // count. The length of the translation list sits in the two bytes right before its key.
    const std::size_t entryCount = at.block + kelmo::version_block::kMagic.size();
    const std::size_t firstKeyLength = entryCount + 2;
    const std::size_t translationLength = at.translationKey - 2;

    struct Corruption {
        const char* what;
        std::function<void(Bytes&)> apply;
    };
    // The wrap-around rows aim at unchecked sums: UINT64_MAX - 8 plus one 64-byte header is 55 in
    // 64-bit arithmetic, which looks as if it lay inside the file. Type 8 marks a section that
    // occupies no file space. The name table index is set to shnum, the first value past the valid
    // 0 to shnum - 1.
    const std::vector<Corruption> corruptions = {
        {"not an ELF file", [](Bytes& b) { b[1] = 'X'; }},
        {"unknown ELF class", [](Bytes& b) { b[4] = 9; }},
        {"unknown byte order", [](Bytes& b) { b[5] = 0; }},
        {"section headers beyond the end", [&](Bytes& b) { putLe(b, 0x28, b.size(), 8); }},
        {"section header offset wraps around",
         [&](Bytes& b) { putLe(b, 0x28, UINT64_MAX - 8, 8); }},
        {"section header entries too small", [&](Bytes& b) { putLe(b, 0x3a, 8, 2); }},
        {"section count runs past the end", [&](Bytes& b) { putLe(b, 0x3c, 0xfffe, 2); }},
        {"name table index out of range", [&](Bytes& b) { putLe(b, 0x3e, at.shnum, 2); }},
        {"extended count of zero sections", [&](Bytes& b) { putLe(b, 0x3c, 0, 2); }},
        {"block section without file contents", [&](Bytes& b) { putLe(b, blockType, 8, 4); }},
        {"block section beyond the end", [&](Bytes& b) { putLe(b, blockOffset, b.size() - 4, 8); }},
        {"block section offset wraps around",
         [&](Bytes& b) { putLe(b, blockOffset, UINT64_MAX - 4, 8); }},
        {"block section size of 16 EiB", [&](Bytes& b) { putLe(b, blockSize, UINT64_MAX, 8); }},
        {"block magic damaged", [&](Bytes& b) { b[at.block] ^= 0x20; }},
        {"more entries than the block holds", [&](Bytes& b) { putLe(b, entryCount, 0xffff, 2); }},
        {"first entry's path runs past the block",
         [&](Bytes& b) { putLe(b, firstKeyLength, 0xffff, 2); }},
        {"translation list shorter than one entry",
         [&](Bytes& b) { putLe(b, translationLength, 2, 2); }},
        {"translation list runs past the block",
         [&](Bytes& b) { putLe(b, translationLength, 0xffff, 2); }},
        {"no translation list", [&](Bytes& b) { b[at.translationKey + 1] = 'X'; }},
    };
    for (const auto& corruption : corruptions) {
        // Each row starts from an intact copy, so damage never adds up and a failure points to one
        // cause.
        Bytes copy = probe;
        corruption.apply(copy);
        EXPECT_EQ(GetVersionInfoText(write("corrupt", copy).string(), 2), kUnidentified)
            << corruption.what;
    }
}

TEST_F(VersionInfoTextTest, DamagedHeaderBytesNeverBreakTheReader) {
    // Every byte of the ELF header, the section header table and the block is overwritten
    // in turn; whatever the reader makes of it, it answers with a line of its own kind and
    // the sanitizers see no stray access.
    const Bytes probe = readAll(kProgram);
    const ProbeLayout at = layoutOf(probe);
    ASSERT_FALSE(HasFailure());
    const std::size_t blockSize = getLe(probe, at.blockHeader + 32, 8);

    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < 64; ++i) offsets.push_back(i);
    for (std::size_t i = 0; i < at.shnum * 64; ++i) offsets.push_back(at.shoff + i);
    for (std::size_t i = 0; i < blockSize; ++i) offsets.push_back(at.block + i);

    const fs::path path = write("damaged", probe);
    // "r+b" updates the file without truncating it, so each step writes a single byte instead of
    // the whole probe.
    FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    auto poke = [&](std::size_t offset, std::uint8_t value) {
        std::fseek(file, static_cast<long>(offset), SEEK_SET);
        std::fputc(value, file);
        // The reader opens the file by its path and would miss a byte still held in this stream's
        // buffer.
        std::fflush(file);
    };
    for (std::size_t offset : offsets) {
        // The third value flips the highest and lowest bit, 0x02 becoming 0x83, so it differs from
        // the original even where that is 0x00 or 0xff.
        for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xff},
                                   static_cast<std::uint8_t>(probe[offset] ^ 0x81)}) {
            poke(offset, value);
            const std::string text = GetVersionInfoText(path.string(), 2);
            EXPECT_TRUE(text == kUnidentified || text.starts_with("FileVersion : "))
                << "offset " << offset << " value " << int(value) << ": " << text;
        }
        // Putting the byte back keeps the damage to one byte at a time.
        poke(offset, probe[offset]);
    }
    std::fclose(file);
}

TEST_F(VersionInfoTextTest, HugeFilesAreReadOnlyWhereTheHeadersPoint) {
    Bytes probe = readAll(kProgram);
    const ProbeLayout at = layoutOf(probe);
    ASSERT_FALSE(HasFailure());
    constexpr std::uint64_t kHuge = std::uint64_t{16} << 30;  // sparse: takes no disk space

    const fs::path intact = write("intact", probe);
    // Growing a file with truncate adds zeros at the end, so the offsets in the headers still
    // hold.
    ASSERT_EQ(::truncate(intact.c_str(), static_cast<off_t>(kHuge)), 0);
    EXPECT_EQ(GetVersionInfoText(intact.string(), 2), "FileVersion : 1.0.3.6");

    // A block claimed to be 256 MiB that the file really holds: refused for its size, not
    // allocated and read.
    putLe(probe, at.blockHeader + 32, std::uint64_t{256} << 20, 8);
    const fs::path claimed = write("claimed", probe);
    ASSERT_EQ(::truncate(claimed.c_str(), static_cast<off_t>(kHuge)), 0);
    EXPECT_EQ(GetVersionInfoText(claimed.string(), 2), kUnidentified);
}

TEST(LogonUserNameTest, NamesTheEffectiveUser) {
    const std::string name = kelmo::LogonUserName();
    // An account without a passwd entry, as can happen in a container, must give an empty name.
    if (::getpwuid(::geteuid()) == nullptr) {
        EXPECT_EQ(name, "");
        return;
    }
    ASSERT_FALSE(name.empty());
    const passwd* entry = ::getpwnam(name.c_str());
    ASSERT_NE(entry, nullptr) << name;
    // Compares user ids and not names, since several names may share one id.
    EXPECT_EQ(entry->pw_uid, ::geteuid());
}

}  // namespace
