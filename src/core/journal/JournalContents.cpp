#include "core/journal/JournalContents.h"

#include <string_view>
#include <unordered_set>

namespace kelmo {

const JournalBatch* LatestUndoable(const JournalContents& contents) {
    for (auto it = contents.batches.rbegin(); it != contents.batches.rend(); ++it) {
        if (it->kind == BatchKind::Patch && !it->undone) {
            return &*it;
        }
    }
    return nullptr;
}

std::vector<BatchSummary> RecentBatches(const JournalContents& contents, std::size_t count) {
    std::vector<BatchSummary> summaries;
    for (auto it = contents.batches.rbegin(); it != contents.batches.rend(); ++it) {
        if (summaries.size() >= count) {
            break;
        }
        std::unordered_set<std::string_view> paths;
        for (const JournalRecord& record : it->records) {
            paths.insert(record.path);
        }
        summaries.push_back(BatchSummary{it->id, it->kind, it->time, paths.size(),
                                         it->records.empty() ? "" : it->records.front().path,
                                         it->undone});
    }
    return summaries;
}

}  // namespace kelmo
