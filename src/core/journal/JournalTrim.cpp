#include "core/journal/JournalTrim.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/journal/Journal.h"
#include "core/journal/JournalFormat.h"
#include "core/system/SystemFile.h"

namespace kelmo {
namespace {

// Calls `take(lineStart, line)` for every whole line of the journal that starts in
// [from, to), `line` cut after kMaxJournalLineBytes + 1 bytes (a longer line was not written
// by this program). Reads in blocks, so a scan needs little memory however large the journal
// is. Returns where the last whole line ends.
template <typename Take>
std::int64_t scanLines(const SystemFile& file, std::int64_t from, std::int64_t to, Take take) {
    constexpr std::size_t kHead = kMaxJournalLineBytes + 1;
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
            if (newline != nullptr && head.empty()) {
                // A line within the block is looked at where it lies.
                take(lineStart, std::string_view(block + i, std::min(end - i, kHead)));
            } else {
                head.append(block + i, std::min(end - i, kHead - std::min(head.size(), kHead)));
                if (newline == nullptr) {
                    break;
                }
                take(lineStart, std::string_view(head));
                head.clear();
            }
            lineStart = offset + static_cast<std::int64_t>(end) + 1;
            i = end + 1;
        }
        offset += static_cast<std::int64_t>(n);
    }
    return lineStart;
}

// What a trim knows of a batch: enough to decide whether it goes.
struct TrimmedBatch {
    std::int64_t bytes = 0;  // of its lines
    bool settled = false;    // an undo batch, or a patch batch marked undone
};

// The field after the tag of an "X\t<id>\t..." line.
std::optional<std::string_view> lineBatch(std::string_view head, char tag) {
    if (head.size() <= 2 || head[0] != tag || head[1] != '\t') {
        return std::nullopt;
    }
    const std::size_t end = head.find('\t', 2);
    return head.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
}

// The batches a trim drops: those older than the newest `maxBatches`; then, while the journal
// is over `keepBytes`, the settled ones, oldest first. A patch batch not undone within the
// newest `maxBatches` stays whatever its size, and so do the newest batch and `keepBatch`.
std::unordered_set<std::string> droppedBatches(const SystemFile& file, std::int64_t size,
                                               const std::string& keepBatch,
                                               const JournalLimits& limits) {
    std::vector<std::string> order;  // by first line
    std::unordered_map<std::string, TrimmedBatch> batches;
    // A batch's records follow one another: the batch of the line before is found again
    // without a look-up.
    std::string lastId;
    TrimmedBatch* last = nullptr;
    scanLines(file, 0, size, [&](std::int64_t, std::string_view head) {
        if (const std::optional<std::string_view> id = RecordLineBatch(head)) {
            if (last != nullptr && *id == lastId) {
                last->bytes += static_cast<std::int64_t>(head.size()) + 1;
                return;
            }
            const auto [it, added] = batches.try_emplace(std::string(*id));
            lastId = it->first;
            last = &it->second;
            if (added) {
                order.push_back(it->first);
                // "R\t<id>\tundo\t...": a batch's kind is fixed by its first record.
                // A damaged line may end at its id.
                const std::size_t kind = 3 + id->size();
                it->second.settled = kind <= head.size() && head.substr(kind).starts_with("undo\t");
            }
            it->second.bytes += static_cast<std::int64_t>(head.size()) + 1;
        } else if (const std::optional<std::string_view> undone = lineBatch(head, 'U')) {
            if (const auto it = batches.find(std::string(*undone)); it != batches.end()) {
                it->second.settled = true;
            }
        }
    });
    std::unordered_set<std::string> dropped;
    std::int64_t kept = size;
    const std::size_t overCount =
        order.size() > limits.maxBatches ? order.size() - limits.maxBatches : 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const TrimmedBatch& batch = batches[order[i]];
        if (order[i] != keepBatch && i + 1 < order.size() &&
            (i < overCount || (kept > limits.keepBytes && batch.settled))) {
            dropped.insert(order[i]);
            kept -= batch.bytes;
        }
    }
    return dropped;
}

// The lines of the trimmed journal: those of the kept batches, and their marks. Damaged
// lines (a line torn by a crash among them), comments and marks of batches no longer there
// go with the trim.
bool keptLine(std::string_view line, const std::unordered_set<std::string>& dropped,
              const std::unordered_set<std::string>& present) {
    if (line.size() > kMaxJournalLineBytes || !LooksWhole(line)) {
        return false;
    }
    std::optional<std::string_view> id = RecordLineBatch(line);
    for (const char mark : {'U', 'P', 'N'}) {
        if (!id) {
            id = lineBatch(line, mark);
        }
    }
    if (!id) {
        return false;
    }
    const std::string key(*id);
    return dropped.count(key) == 0 && present.count(key) != 0;
}

}  // namespace

bool TrimJournal(const SystemFile& file, const std::string& keepBatch,
                 const JournalLimits& limits) {
    try {
        const std::int64_t size = file.status().size;
        const std::unordered_set<std::string> dropped =
            droppedBatches(file, size, keepBatch, limits);
        if (dropped.empty()) {
            return false;
        }
        std::unordered_set<std::string> present;
        scanLines(file, 0, size, [&](std::int64_t, std::string_view head) {
            if (const std::optional<std::string_view> id = RecordLineBatch(head)) {
                if (dropped.count(std::string(*id)) == 0) {
                    present.emplace(*id);
                }
            }
        });
        // The byte ranges of the kept lines, neighbours joined.
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
        std::int64_t pending = -1;  // the start of the line before, when kept
        const std::int64_t end =
            scanLines(file, 0, size, [&](std::int64_t start, std::string_view head) {
                if (pending >= 0) {
                    if (!ranges.empty() && ranges.back().second == pending) {
                        ranges.back().second = start;
                    } else {
                        ranges.emplace_back(pending, start);
                    }
                }
                pending = keptLine(head, dropped, present) ? start : -1;
            });
        if (pending >= 0) {
            ranges.emplace_back(pending, end);
        }
        return ReplaceFileAtomically(file.path(), [&](const SystemFile& temp) {
            temp.writeAll(kJournalHeaderLine.data(), kJournalHeaderLine.size());
            char block[64 * 1024];
            for (const auto& [from, to] : ranges) {
                for (std::int64_t offset = from; offset < to;) {
                    const std::size_t n =
                        file.readAt(offset, block,
                                    static_cast<std::size_t>(
                                        std::min<std::int64_t>(sizeof block, to - offset)));
                    if (n == 0) {
                        throw FileError(FileError::kReadPastEnd, file.path());
                    }
                    temp.writeAll(block, n);
                    offset += static_cast<std::int64_t>(n);
                }
            }
        });
    } catch (const FileError&) {
        return false;
    }
}

}  // namespace kelmo
