#pragma once

#include <string>

namespace kelmo {

class SystemFile;
struct JournalLimits;

// Rewrites the journal open as `file` without the batches `limits` lets go, by a renamed copy
// so that a crash leaves either the old or the new journal: the batches older than the
// newest maxBatches, and then, while the journal is over keepBytes, the undo batches and the
// patch batches marked undone, oldest first. A patch batch not undone among the newest
// maxBatches stays whatever its size, and so do the newest batch and `keepBatch`. The undo marks of
// the batches that go, go with them, and so do damaged lines. Housekeeping only: a trim that fails
// is left for the next one. True when the journal was replaced. The caller holds the folder's lock,
// which keeps other runs out while the copy replaces the file.
bool TrimJournal(const SystemFile& file, const std::string& keepBatch, const JournalLimits& limits);

}  // namespace kelmo
