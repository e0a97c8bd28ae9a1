#pragma once

#include <string>

namespace kelmo {

class PosixFile;
struct JournalLimits;

// Rewrites the journal open as `file` without its oldest batches (as `limits` bounds them),
// by a renamed copy so that a crash leaves either the old or the new journal. The batch
// `keepBatch` stays whatever its size. Housekeeping only: the appended records are already on
// disk, so a trim that fails is left for the next one. The caller holds the folder's lock,
// which keeps other runs out while the copy replaces the file.
void TrimJournal(const PosixFile& file, const std::string& keepBatch, const JournalLimits& limits);

}  // namespace kelmo
