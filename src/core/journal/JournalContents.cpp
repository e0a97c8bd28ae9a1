/*
 * Works out, from journal contents already in memory, the summaries of recent batches and the
 * batch an undo would take, changing nothing.
 */
#include "core/journal/JournalContents.h"

#include <string_view>
#include <unordered_set>

namespace kelmo {

BatchSource SourceOfBatch(std::string_view batchId) {
    return batchId.ends_with(kCommandLineBatchSuffix) ? BatchSource::CommandLine
                                                      : BatchSource::Window;
}

BatchSummary SummarizeBatch(const JournalBatch& batch) {
    // The views point into the batch's own records; a file with three records counts once.
    std::unordered_set<std::string_view> paths;
    for (const JournalRecord& record : batch.records) {
        paths.insert(record.path);
    }
    return BatchSummary{batch.id,
                        batch.kind,
                        batch.time,
                        paths.size(),
                        batch.records.empty() ? "" : batch.records.front().path,
                        batch.undone,
                        SourceOfBatch(batch.id),
                        batch.partlyUndone && !batch.undone};
}

// The result points into `contents` and must not outlive it; null when no batch qualifies.
const JournalBatch* LatestUndoable(const JournalContents& contents) {
    const JournalBatch* latest = nullptr;
    for (const JournalBatch& batch : contents.batches) {
        if (batch.kind == BatchKind::Patch && !batch.undone && !batch.recordLines.empty() &&
            (latest == nullptr || batch.recordLines.back() > latest->recordLines.back())) {
            latest = &batch;
        }
    }
    return latest;
}

std::vector<BatchSummary> RecentBatches(const JournalContents& contents, std::size_t count) {
    std::vector<BatchSummary> summaries;
    for (auto it = contents.batches.rbegin(); it != contents.batches.rend(); ++it) {
        // Batches skipped below use up none of `count`.
        if (summaries.size() >= count) {
            break;
        }
        // A batch whose every write was refused (N lines) changed nothing.
        if (!it->records.empty()) {
            summaries.push_back(SummarizeBatch(*it));
        }
    }
    return summaries;
}

}  // namespace kelmo
