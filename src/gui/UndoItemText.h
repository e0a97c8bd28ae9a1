#pragma once

#include <QDateTime>
#include <QString>

#include "core/journal/JournalContents.h"

namespace kelmo {

// Why the undo item cannot be chosen.
enum class UndoUnavailable {
    NothingToUndo,      // the journal holds no patch batch that is not undone
    BatchRunning,       // a batch is being patched; its files are not the user's to undo yet
    JournalUnreadable,  // the journal exists but cannot be read
};

// The undo item's caption for the batch it would undo: its number of files, its time (with
// the date when it is not from the day of `now`, local time) and "kelmo-cli" when that made
// it; "&Undo: 12 files, 14:05 (kelmo-cli)". The accelerator stays that of the plain "&Undo".
QString UndoItemText(const BatchSummary& batch, const QDateTime& now);

// The caption of the disabled item, saying why: "&Undo (nothing to undo)".
QString UndoItemText(UndoUnavailable reason);

}  // namespace kelmo
