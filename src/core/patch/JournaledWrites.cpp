/*
 * Writes a group of files behind one journal append: add() gathers the records of each write,
 * record() appends them once, and make() then applies the writes one by one.
 */
#include "core/patch/JournaledWrites.h"

#include <iterator>

namespace kelmo {

void JournaledWrites::add(const PendingWrite& write, const std::string& journalPath) {
    std::vector<JournalRecord> fileRecords = write.journalRecords(journalPath);
    records_.insert(records_.end(), std::make_move_iterator(fileRecords.begin()),
                    std::make_move_iterator(fileRecords.end()));
}

void JournaledWrites::record(const Journal& journal, const std::string& batchId, BatchKind kind,
                             std::int64_t time) {
    try {
        journal.append(batchId, kind, time, records_);
    } catch (const Error& failure) {
        // Kept rather than thrown, so that make() can report it for each file.
        journalFailure_ = failure;
    }
}

bool JournaledWrites::make(PendingWrite& write, const std::string& path,
                           PatchReporter& reporter) const {
    try {
        if (journalFailure_) {
            // Thrown into the catch below, so a journal failure is reported like a failed write,
            // before apply() touches the file.
            throw *journalFailure_;
        }
        write.apply();
        // Closing inside the try makes a failed close count as a failed write.
        write.close();
        return true;
    } catch (const Error& failure) {
        reporter.failed(failure, path);
        return false;
    }
}

}  // namespace kelmo
