#pragma once

#include <QList>
#include <QString>
#include <string>
#include <vector>

#include "core/patch/Patcher.h"
#include "core/patch/BatchOutcome.h"
#include "core/patch/Undo.h"
#include "widgets/MessageBoxes.h"

namespace kelmo {

// What a batch leaves to tell the user: one row per file, for the results window, with the
// counts for the window's second line. A batch of several files never stops at a box; the
// messages its files would have shown are kept on their rows. The texts the rows are shown
// with are made elsewhere: the columns' in ResultColumns.h, the second line's in
// ResultLine.h, a copy's in RowsExport.h.

enum class ReportKind {
    Patch,  // a drop, an Open With, a second start, a check's files patched
    Check,  // a dry run: what the settings would write, nothing written
    Undo,   // the newest batch put back
};

// How one file of a batch ended.
enum class FileResult {
    Patched,      // the new codes were written
    WouldPatch,   // a check: the new codes would be written
    Unchanged,    // already held the codes (an undo: already as before)
    LeftAlone,    // nothing to do by rule (a DivX ;-) code while the MS-MPEG4 option is off)
    Skipped,      // not an AVI file
    Refused,      // cannot be opened, an unknown code, a header not as expected
    Failed,       // a read, write or journal failure
    Restored,     // an undo put the old bytes back
    NotRestored,  // an undo left the file alone: changed, replaced or removed since
};

// What one box says about a file: `kind` picks the box (Warning, Error, or Application for
// a failed read or write), `reason` is the secondary text under the path (may be empty).
struct FileMessage {
    MessageKind kind = MessageKind::Warning;
    QString message;
    QString reason;
};

// Why a file was passed over.
enum class SkipReason {
    NotAvi,           // not an .avi file
    NotVideo,         // not an .avi file, nor an MP4 or MOV one
    LinkNotFollowed,  // a symbolic link met in a folder: links there are not followed
};

struct ResultRow {
    std::string path;  // as the file system names it: bytes, not always UTF-8
    FileResult result = FileResult::Failed;
    // The codes the header held and what was (or would be) written; empty when the header
    // was not read (a skipped, unopenable or failed file, an undo).
    PatchResult codes;
    QList<FileMessage> messages;              // what its boxes said or would have said
    SkipReason skipped = SkipReason::NotAvi;  // for FileResult::Skipped

    // A file the user must look at: refused, failed, not restored, or with a message.
    bool isProblem() const;
};

// The row of one patched or checked file, with the messages of its reports.
ResultRow RowOf(const FileOutcome& outcome, ReportKind kind);
// The row of one undone file; `messages` are the undo's messages about it.
ResultRow RowOf(const RestoredFile& file, QList<FileMessage> messages);
// The row of a file passed over, and why.
ResultRow SkippedRow(std::string path, SkipReason reason = SkipReason::NotAvi);
// The row of a folder (or an entry in one) that could not be read, with the message saying so.
ResultRow UnreadableRow(std::string path, FileMessage message);

struct BatchReport {
    ReportKind kind = ReportKind::Patch;
    std::vector<ResultRow> rows;  // one per file, in the order the files were given
    BatchCounts counts;           // a patch or a check
    UndoTally undone;             // an undo
    // The files counted as refused or failed; an undo's, those left alone or failed.
    int problemCount() const;
    // True when a row is a problem, or a refused or failed file is counted.
    bool hasProblems() const;
};

}  // namespace kelmo
