#include "cli/UndoCommand.h"

#include <ostream>
#include <string>

#include "cli/CollectingReporter.h"
#include "cli/JournalText.h"
#include "cli/KelmoCli.h"
#include "cli/QuotedPath.h"
#include "core/Errors.h"
#include "core/i18n/MessageCaptions.h"
#include "core/i18n/Translation.h"
#include "core/patch/Undo.h"

namespace kelmo::cli {
namespace {

// One line per file put back or found as before, then the summary. The files left alone or
// failed have their warning or error on `err` already.
void printOutcome(const UndoResult& result, const UndoTally& tally, bool dryRun,
                  std::ostream& out) {
    for (const RestoredFile& file : result.files) {
        if (file.outcome == RestoreOutcome::Restored) {
            out << FormatText(dryRun ? Tr("would restore %s") : Tr("restored %s"),
                              {QuotedPath(file.path)})
                << '\n';
        } else if (file.outcome == RestoreOutcome::AlreadyRestored) {
            out << FormatText(Tr("unchanged %s (already as before)"), {QuotedPath(file.path)})
                << '\n';
        }
    }
    using std::to_string;
    out << FormatText(dryRun ? Tr("would undo %s of %s: %d would be restored, %d "
                                  "unchanged, %d left alone, %d failed")
                             : Tr("undid %s of %s: %d restored, %d unchanged, %d left "
                                  "alone, %d failed"),
                      {result.undoneBatch, FormatLocalTime(result.batchTime),
                       to_string(tally.restored), to_string(tally.alreadyRestored),
                       to_string(tally.leftAlone), to_string(tally.failed)})
        << '\n';
}

}  // namespace

int RunUndo(const Options& options, const Journal& journal, std::ostream& out, std::ostream& err) {
    CollectingReporter reporter;
    const PatchMode mode = options.dryRun ? PatchMode::DryRun : PatchMode::Write;
    UndoResult result;
    try {
        result = UndoLatestBatch(journal, reporter, mode, BatchSource::CommandLine);
    } catch (const Error& e) {
        // A journal refused whole (its folder open to others, a link, a FIFO) has its reason
        // only in the warnings of the read that refused it, which the undo does not hand
        // back: it is read again, as --history reads it, so that the refusal says why.
        if (undo_text::kJournalUnreadable == e.what()) {
            PrintJournalWarnings(journal, journal.read().warnings, err);
        }
        err << captions::kError << ": " << e.what() << ' ' << e.detail() << '\n';
        return kExitRefused;
    }
    PrintJournalWarnings(journal, result.journalWarnings, err);
    if (result.nothingToUndo) {
        out << FormatText(Tr("nothing to undo (no change recorded in %s)"),
                          {QuotedPath(journal.path())})
            << '\n';
        return kExitOk;
    }
    for (const std::string& line : reporter.take()) {
        err << line << '\n';
    }
    const UndoTally tally = result.tally();
    if (!options.quiet) {
        printOutcome(result, tally, options.dryRun, out);
    }
    return tally.leftAlone + tally.failed > 0 || result.markFailed ? kExitRefused : kExitOk;
}

}  // namespace kelmo::cli
