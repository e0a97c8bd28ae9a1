/*
 * Turns a journal's batch times and read warnings into the text that the commands print.
 */
#include "cli/JournalText.h"

#include <ctime>
#include <ostream>

#include "cli/QuotedPath.h"
#include "core/i18n/MessageCaptions.h"
#include "core/system/Environment.h"

namespace kelmo::cli {

std::string FormatLocalTime(std::int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // The "?" stays when LocalTime() fails, so a listing still gets a column; a four-digit year
    // takes 19 characters and the terminator.
    char text[32] = "?";
    if (LocalTime(t, local)) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    }
    return text;
}

void PrintJournalWarnings(const Journal& journal, const std::vector<std::string>& warnings,
                          std::ostream& err) {
    for (const std::string& warning : warnings) {
        err << captions::kWarning << ": " << QuotedPath(journal.path()) << ": " << warning << '\n';
    }
}

}  // namespace kelmo::cli
