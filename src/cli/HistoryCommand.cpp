#include "cli/HistoryCommand.h"

#include <ostream>
#include <string>
#include <vector>

#include "cli/JournalText.h"
#include "cli/KelmoCli.h"
#include "cli/QuotedPath.h"
#include "core/i18n/MessageCaptions.h"
#include "core/i18n/Translation.h"
#include "core/journal/JournalTail.h"
#include "core/patch/Undo.h"

namespace kelmo::cli {
namespace {

// How many batches --history lists.
constexpr std::size_t kHistoryLength = 20;

// `text` followed by spaces up to `width` bytes.
std::string padded(std::string text, std::size_t width) {
    text.append(text.size() < width ? width - text.size() : 0, ' ');
    return text;
}

}  // namespace

int RunHistory(const Journal& journal, std::ostream& out, std::ostream& err) {
    // The newest batches only: a listing costs what it shows, whatever the journal holds.
    const JournalContents contents = journal.readNewest(HoldsRecentBatches(kHistoryLength));
    PrintJournalWarnings(journal, contents.warnings, err);
    if (!contents.readable) {
        err << captions::kError << ": " << undo_text::kJournalUnreadable << ' '
            << QuotedPath(journal.path()) << '\n';
        return kExitRefused;
    }
    const std::vector<BatchSummary> batches = RecentBatches(contents, kHistoryLength);
    if (batches.empty()) {
        out << FormatText(Tr("no changes recorded in %s"), {QuotedPath(journal.path())}) << '\n';
    }
    for (const BatchSummary& batch : batches) {
        // Columns: the kind padded to 5 bytes, the file count's words to 8 after its digits.
        const std::string count = std::to_string(batch.fileCount);
        const std::string files =
            FormatText(batch.fileCount == 1 ? Tr("%d file") : Tr("%d files"), {count});
        out << FormatLocalTime(batch.time) << "  "
            << padded(batch.kind == BatchKind::Undo ? Tr("undo") : Tr("patch"), 5) << "  "
            << padded(files + ' ', count.size() + 8) << QuotedPath(batch.firstPath)
            << (batch.undone         ? std::string("  ") + Tr("(undone)")
                : batch.partlyUndone ? std::string("  ") + Tr("(partly undone)")
                                     : "")
            << '\n';
    }
    return kExitOk;
}

}  // namespace kelmo::cli
