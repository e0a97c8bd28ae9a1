/*
 * Turns what patching, checking and undoing report about single files into rows of one common
 * form, and decides which rows and batches need the user's attention. Each row is built afresh
 * from its arguments, with no state shared between calls. A batch is judged from two sources, its
 * counts and its rows, because a file can end well and still carry a message.
 */
#include "gui/results/BatchReport.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace kelmo {
namespace {

// What an undo's outcome is as a row, in the order of RestoreOutcome.
constexpr FileResult kUndoResults[] = {FileResult::Restored, FileResult::Unchanged,
                                       FileResult::NotRestored, FileResult::Failed};
// Stops the build when the table and the enum differ in length. The order is not checked: if
// RestoreOutcome is reordered, reorder the table with it.
static_assert(std::size(kUndoResults) == static_cast<std::size_t>(RestoreOutcome::Failed) + 1);

}  // namespace

bool ResultRow::isProblem() const {
    switch (result) {
        case FileResult::Refused:
        case FileResult::Failed:
        case FileResult::NotRestored:
            return true;
        default:
            // A patched file with one warning is a problem too.
            return !messages.isEmpty();
    }
}

ResultRow RowOf(const FileOutcome& outcome, ReportKind kind) {
    ResultRow row;
    row.path = outcome.path;
    // Copied before the test for failure, so a failed row keeps whatever codes the outcome
    // carries.
    row.codes = outcome.result;
    for (const FileReport& report : outcome.reports) {
        // A failed read or write is an application error box; the others are the patcher's
        // warnings and errors.
        const MessageKind box = report.kind == FileReport::Kind::Warning ? MessageKind::Warning
                                : report.kind == FileReport::Kind::Error ? MessageKind::Error
                                                                         : MessageKind::Application;
        row.messages.append(
            {box, QString::fromStdString(report.message), QString::fromStdString(report.reason)});
    }
    // Failure overrides the patcher's outcome, which is not looked at.
    if (outcome.failed) {
        row.result = FileResult::Failed;
        return row;
    }
    // There is no default: an outcome without a case would leave the row at its initial value,
    // Failed.
    switch (outcome.result.outcome) {
        case PatchOutcome::Patched:
            row.result = kind == ReportKind::Check ? FileResult::WouldPatch : FileResult::Patched;
            break;
        case PatchOutcome::Unchanged:
            row.result = FileResult::Unchanged;
            break;
        case PatchOutcome::LeftAlone:
            row.result = FileResult::LeftAlone;
            break;
        // Four outcomes share one word here; the exact one stays in row.codes.
        case PatchOutcome::CannotOpen:
        case PatchOutcome::Unrecognised:
        case PatchOutcome::UnexpectedHeader:
        case PatchOutcome::Refused:
            row.result = FileResult::Refused;
            break;
    }
    return row;
}

ResultRow RowOf(const RestoredFile& file, QList<FileMessage> messages) {
    ResultRow row;
    row.path = file.path;
    row.messages = std::move(messages);
    row.result = kUndoResults[static_cast<std::size_t>(file.outcome)];
    // Before and After as the undo found the labels and as it leaves them.
    if (file.before && file.after) {
        // Family and container are those of the restored label. The bit counts are not filled in,
        // so the columns name none for an undo.
        PatchResult& codes = row.codes;
        codes.container = file.after->container;
        codes.family = file.after->family;
        codes.oldHandler = file.before->label;
        codes.oldCompression = file.before->compression;
        codes.newHandler = file.after->label;
        codes.newCompression = file.after->compression;
    }
    return row;
}

ResultRow SkippedRow(std::string path, SkipReason reason) {
    ResultRow row;
    row.path = std::move(path);
    row.result = FileResult::Skipped;
    row.skipped = reason;
    return row;
}

ResultRow UnreadableRow(std::string path, FileMessage message) {
    ResultRow row;
    row.path = std::move(path);
    row.result = FileResult::Failed;
    row.messages = {std::move(message)};
    return row;
}

// Only the tally that belongs to the kind is read. An undo with 2 files left alone and 1 failed
// gives 3; in a patch, files left alone do not count.
int BatchReport::problemCount() const {
    if (kind == ReportKind::Undo) {
        return undone.leftAlone + undone.failed;
    }
    return counts.refused + counts.failed;
}

// Can be true while problemCount() is 0, as when the only trouble is a warning on a patched file.
bool BatchReport::hasProblems() const {
    return problemCount() > 0 ||
           std::any_of(rows.begin(), rows.end(), [](const ResultRow& r) { return r.isProblem(); });
}

}  // namespace kelmo
