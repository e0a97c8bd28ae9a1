#include "core/journal/JournalTrim.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/Errors.h"
#include "core/journal/Journal.h"
#include "core/journal/JournalFormat.h"
#include "core/system/PosixFile.h"

namespace kelmo {
namespace {

// Calls `take(lineStart, head)` for every whole line of the journal that starts in
// [from, to), `head` holding at most the line's first 256 bytes (a record's tag and batch id
// are all that is looked at; lines past any sane length are no records anyway). Reads in
// blocks, so a scan needs little memory however large the journal is.
template <typename Take>
void scanLines(const PosixFile& file, std::int64_t from, std::int64_t to, Take take) {
    constexpr std::size_t kHead = 256;
    std::string head;
    std::int64_t lineStart = from;
    char block[64 * 1024];
    for (std::int64_t offset = from; offset < to && lineStart < to;) {
        const std::size_t n = file.readAt(offset, block, sizeof block);
        if (n == 0) {
            break;
        }
        for (std::size_t i = 0; i < n && lineStart < to;) {
            const char* newline = static_cast<const char*>(std::memchr(block + i, '\n', n - i));
            const std::size_t end =
                newline != nullptr ? static_cast<std::size_t>(newline - block) : n;
            head.append(block + i, std::min(end - i, kHead - std::min(head.size(), kHead)));
            if (newline == nullptr) {
                break;
            }
            take(lineStart, std::string_view(head));
            lineStart = offset + static_cast<std::int64_t>(end) + 1;
            head.clear();
            i = end + 1;
        }
        offset += static_cast<std::int64_t>(n);
    }
}

// Where the kept part of the journal starts: the first line of the oldest of the newest
// `maxBatches` batches, and no earlier than the first line of the last `keepBytes`; never
// after the first line of `keepBatch` or of the newest batch, which stay whatever their
// size. A batch with lines on both sides of the cut (runs that overlapped interleave their
// groups) is kept whole: the cut moves back to its first line. Nothing when the whole
// journal is kept, or when batches interleave too much to say cheaply where to cut.
std::optional<std::int64_t> trimCut(const PosixFile& file, std::int64_t size,
                                    const std::string& keepBatch, const JournalLimits& limits) {
    std::deque<std::pair<std::string, std::int64_t>> newest;  // in order of first line
    std::unordered_map<std::string, std::int64_t> firstLine;
    bool dropped = false;
    std::int64_t headerEnd = -1;
    std::int64_t byteCut = -1;
    const std::int64_t byteThreshold = size - limits.keepBytes;
    scanLines(file, 0, size, [&](std::int64_t lineStart, std::string_view head) {
        if (headerEnd < 0) {
            headerEnd = lineStart + static_cast<std::int64_t>(head.size()) + 1;
        } else if (byteCut < 0 && lineStart >= byteThreshold) {
            byteCut = lineStart;
        }
        if (const std::optional<std::string_view> id = RecordLineBatch(head)) {
            if (firstLine.emplace(std::string(*id), lineStart).second) {
                newest.emplace_back(std::string(*id), lineStart);
                if (newest.size() > limits.maxBatches) {
                    firstLine.erase(newest.front().first);
                    newest.pop_front();
                    dropped = true;
                }
            }
        }
    });
    // No line starts within the last keepBytes: everything but the batches that stay goes.
    std::int64_t cut = std::max(dropped ? newest.front().second : 0, byteCut < 0 ? size : byteCut);
    if (!newest.empty()) {
        cut = std::min(cut, newest.back().second);
    }
    if (const auto kept = firstLine.find(keepBatch); kept != firstLine.end()) {
        cut = std::min(cut, kept->second);
    }

    // Keep whole batches: the batches with lines after the cut, and then their first lines
    // before it, until nothing moves. Bounded in memory and in rounds.
    const std::size_t maxKeptIds = 4 * limits.maxBatches + 16;
    for (int round = 0; round < 8; ++round) {
        if (headerEnd < 0 || cut <= headerEnd) {
            return std::nullopt;
        }
        std::unordered_set<std::string> keptIds;
        bool tooMany = false;
        scanLines(file, cut, size, [&](std::int64_t, std::string_view head) {
            if (const std::optional<std::string_view> id = RecordLineBatch(head)) {
                keptIds.emplace(*id);
                tooMany = tooMany || keptIds.size() > maxKeptIds;
            }
        });
        if (tooMany) {
            return std::nullopt;
        }
        std::int64_t earlier = cut;
        scanLines(file, headerEnd, cut, [&](std::int64_t lineStart, std::string_view head) {
            const std::optional<std::string_view> id = RecordLineBatch(head);
            if (earlier == cut && id && keptIds.count(std::string(*id)) != 0) {
                earlier = lineStart;
            }
        });
        if (earlier == cut) {
            return cut;
        }
        cut = earlier;
    }
    return std::nullopt;
}

}  // namespace

void TrimJournal(const PosixFile& file, const std::string& keepBatch, const JournalLimits& limits) {
    try {
        const std::int64_t size = file.status().st_size;
        const std::optional<std::int64_t> cut = trimCut(file, size, keepBatch, limits);
        if (!cut) {
            return;
        }
        ReplaceFileAtomically(file.path(), [&](const PosixFile& temp) {
            temp.writeAll(kJournalHeaderLine.data(), kJournalHeaderLine.size());
            char block[64 * 1024];
            for (std::int64_t offset = *cut; offset < size;) {
                const std::size_t n = file.readAt(
                    offset, block,
                    static_cast<std::size_t>(std::min<std::int64_t>(sizeof block, size - offset)));
                if (n == 0) {
                    throw FileError(FileError::kReadPastEnd, file.path());
                }
                temp.writeAll(block, n);
                offset += static_cast<std::int64_t>(n);
            }
        });
    } catch (const FileError&) {
    }
}

}  // namespace kelmo
