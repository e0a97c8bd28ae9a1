#pragma once

#include <QFontMetrics>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "core/patch/AviPatcher.h"
#include "core/patch/BatchOutcome.h"
#include "core/patch/Undo.h"
#include "widgets/MessageBoxes.h"

namespace kelmo {

// What a batch leaves to tell the user: one row per file, for the results window, with the
// counts for the window's second line. A batch of several files never stops at a box; the
// messages its files would have shown are kept on their rows.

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
    // True when a row is a problem, or a refused or failed file is counted.
    bool hasProblems() const;
};

// The whole result of a batch in one line, in the user's language, only the counts that
// are not zero: "10 件: 変更 8, 変更なし 1, スキップ 1" ("Total 10: patched 8, unchanged 1,
// skipped 1"); "0 件" for an empty batch. A check counts "would patch", an undo "restored".
QString BatchSummaryText(const BatchReport& report);

// The texts the window's second line may show for a batch, the whole one first and each
// next one shorter, down to one or two words. One file: what happened to it ("XVID/XVID →
// XVID/DX50", "already XVID/DX50", "left alone: DIV3", "restored", "refused"); several: the
// counts, then only those that matter ("patched 2990, problems 3").
QStringList ResultLineTexts(const BatchReport& report);

// The first of `texts` that fits in `box` with `metrics` once broken into lines at its
// spaces (a line break for each), or the last one when none does.
QString FirstFitting(const QStringList& texts, const QFontMetrics& metrics, QSize box);

// The text flags the second line is laid out with, for measuring it.
inline constexpr int kResultLineFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

// The columns of the results window, in order, and their titles.
enum class ResultColumn { Name, Folder, Family, Before, After, Outcome, Reason, Count };
QString ResultColumnTitle(ResultColumn column);

// The words of a row, as the results window shows them.
QString ResultWord(FileResult result);
// "XVID/XVID", with ", 24 bits" when the bit count is written; empty when unknown.
QString CodesBeforeText(const ResultRow& row);
QString CodesAfterText(const ResultRow& row);
// The row's family ("XviD"), empty when the header was not read.
QString FamilyText(const ResultRow& row);
// Why the row ended as it did, in the words of its boxes: "message (reason)" for each box,
// else a word for a file left alone or skipped; empty for a file that went well.
QString ReasonText(const ResultRow& row);

// A path for the eye: UTF-8 as it is, each byte that is no character as "\xNN" and each
// control character (a line break in a name) escaped the same way, so that every name is
// visible and on one line.
QString VisiblePath(const std::string& path);
// The last part of the path, and the folder before it (empty for a bare name).
QString VisibleName(const std::string& path);
QString VisibleFolder(const std::string& path);

// The rows as plain text, for the clipboard: one line each,
//   patched /media/a.avi (XVID/XVID → XVID/DX50)
//   refused /media/b.avi: FourCC "H264" … (reason)
// after the summary line and an empty line.
QString RowsText(const BatchReport& report, const std::vector<const ResultRow*>& rows);
// The rows as tab-separated values with a heading line, the results window's columns in
// order (name, folder, family, before, after, outcome, reason); tabs and line breaks in a
// field are escaped as in VisiblePath.
QString RowsTabSeparated(const std::vector<const ResultRow*>& rows);

}  // namespace kelmo
