#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/journal/Journal.h"
#include "core/patch/Patcher.h"
#include "core/patch/PendingWrite.h"

namespace kelmo {

// A group of pending writes that the journal learns of before any of them is made: their
// records go to the journal in one append, with one sync, and only then are the files
// written, so that the journal always knows a change before the file has it. When the
// journal cannot be written, no write of the group is made and each gets the journal's error.
// The patcher's batches and the undo both write this way.
class JournaledWrites {
public:
    // Adds the records of `write`, under `journalPath` (its absolute path), to the group.
    void add(const PendingWrite& write, const std::string& journalPath);

    // Appends the group's records to `journal` as part of the batch `batchId`. A failure is
    // kept for make().
    void record(const Journal& journal, const std::string& batchId, BatchKind kind,
                std::int64_t time);

    // Makes and closes `write`, one of the group's. False when it failed or the journal did,
    // the failure gone to reporter.failed(…, path).
    bool make(PendingWrite& write, const std::string& path, PatchReporter& reporter) const;
    // Why the journal did not take the group's records, if it did not: then no write is made.
    const std::optional<Error>& journalFailure() const { return journalFailure_; }

private:
    std::vector<JournalRecord> records_;
    std::optional<Error> journalFailure_;
};

}  // namespace kelmo
