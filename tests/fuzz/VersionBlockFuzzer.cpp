// The version block reader: the input is queried as a block, and put in a file that is read
// as an ELF file carrying one.
//
// Invariants: a block whose entries all lie inside it answers every query with the value of
// its first entry whose path matches (ASCII letters without case), and a malformed block
// answers none; a value lies inside the block; a block read from a file is at most
// kMaxSize bytes and is bytes of the file; the version text for any field index is
// "unidentified" or "<Field> : <value>" without a NUL.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "ScratchFolder.h"
#include "core/system/VersionBlock.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

struct Entry {
    Bytes key;
    Bytes value;
};

// A plain second reading of the block layout; nullopt when the entries run past the end.
std::optional<std::vector<Entry>> entriesOf(Bytes block) {
    const std::string_view magic = kelmo::version_block::kMagic;
    if (block.size() < magic.size() + 2 || !std::equal(magic.begin(), magic.end(), block.begin())) {
        return std::nullopt;
    }
    std::size_t at = magic.size();
    const std::size_t count = block[at] | block[at + 1] << 8;
    at += 2;
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        if (at + 4 > block.size()) {
            return std::nullopt;
        }
        const std::size_t keyLength = block[at] | block[at + 1] << 8;
        const std::size_t valueLength = block[at + 2] | block[at + 3] << 8;
        at += 4;
        if (at + keyLength + valueLength > block.size()) {
            return std::nullopt;
        }
        entries.push_back(
            {block.subspan(at, keyLength), block.subspan(at + keyLength, valueLength)});
        at += keyLength + valueLength;
    }
    return entries;
}

std::uint8_t lower(std::uint8_t c) {
    return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c - 'A' + 'a') : c;
}

bool samePath(Bytes a, Bytes b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](auto x, auto y) { return lower(x) == lower(y); });
}

void checkQueries(Bytes block) {
    const auto entries = entriesOf(block);
    // A bounded few queries: the block's own paths (or, when malformed, the byte strings
    // where they would be) and paths no block holds.
    std::vector<std::string> paths = {"\\", "\\VarFileInfo\\Translation", ""};
    if (entries) {
        for (std::size_t i = 0; i < entries->size() && i < 32; ++i) {
            const Bytes key = (*entries)[i].key;
            paths.emplace_back(key.begin(), key.end());
        }
    }
    for (const std::string& path : paths) {
        const Bytes found = kelmo::version_block::query(block, path);
        FUZZ_CHECK(found.empty() || (found.data() >= block.data() &&
                                     found.data() + found.size() <= block.data() + block.size()),
                   "a value lies inside the block");
        if (!entries) {
            FUZZ_CHECK(found.empty(), "a malformed block answers no query");
            continue;
        }
        const Bytes wanted(reinterpret_cast<const std::uint8_t*>(path.data()), path.size());
        const auto match = std::find_if(entries->begin(), entries->end(),
                                        [&](const Entry& e) { return samePath(e.key, wanted); });
        if (match == entries->end()) {
            FUZZ_CHECK(found.empty(), "an absent path has no value");
        } else {
            FUZZ_CHECK(found.data() == match->value.data() && found.size() == match->value.size(),
                       "the first matching entry's value");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes input(data, size);
    checkQueries(input);

    static const std::string path = ScratchFolder::instance().path("probe.elf");
    ScratchFolder::write(path, input);
    const auto block = kelmo::version_block::readFromFile(path);
    if (block) {
        FUZZ_CHECK(block->size() <= kelmo::version_block::kMaxSize, "a block is bounded");
        FUZZ_CHECK(block->empty() || std::search(input.begin(), input.end(), block->begin(),
                                                 block->end()) != input.end(),
                   "a block is bytes of the file");
        checkQueries(*block);
    }
    for (int index = -1; index <= 8; ++index) {
        const std::string text = kelmo::GetVersionInfoText(path, index);
        const std::size_t field = index >= 0 && index < 8 ? static_cast<std::size_t>(index) : 2;
        const std::string prefix = std::string(kelmo::VersionFieldNames[field].substr(1)) + " : ";
        FUZZ_CHECK(text == "unidentified" || text.starts_with(prefix), "the version text's form");
        FUZZ_CHECK(text.find('\0') == std::string::npos, "no NUL in the version text");
        FUZZ_CHECK(block || text == "unidentified", "no block, no version");
    }
    return 0;
}
