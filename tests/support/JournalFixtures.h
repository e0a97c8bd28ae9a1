#pragma once

// Journal records and the views of a journal that its tests compare: the ids of the batches
// read, the lines of a text.

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/journal/JournalContents.h"

namespace journal_fixtures {

using Bytes = std::vector<std::uint8_t>;

// A write into a 4096-byte file (device 2049, inode 131), XVID to DX50 at 112 by default.
inline kelmo::JournalRecord record(std::string path, std::int64_t offset = 112,
                                   Bytes oldBytes = {'X', 'V', 'I', 'D'},
                                   Bytes newBytes = {'D', 'X', '5', '0'}) {
    return kelmo::JournalRecord{std::move(path),    2049, 131, 4096, offset, std::move(oldBytes),
                                std::move(newBytes)};
}

inline std::vector<std::string> ids(const kelmo::JournalContents& contents) {
    std::vector<std::string> result;
    for (const kelmo::JournalBatch& batch : contents.batches) {
        result.push_back(batch.id);
    }
    return result;
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

}  // namespace journal_fixtures
