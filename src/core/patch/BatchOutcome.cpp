/*
 * Collects what is said of each file into its list of reports and tallies how the files ended.
 * Reports are appended to a vector the caller owns, so it must outlive the reporter, and each
 * outcome counted raises at most one counter.
 */
#include "core/patch/BatchOutcome.h"

#include "core/Errors.h"

namespace kelmo {

// The path is dropped here, as FileOutcome already holds it.
void FileReports::warning(const std::string& message, const std::string&,
                          const std::string& reason) {
    into_.push_back({FileReport::Kind::Warning, message, reason});
}

void FileReports::error(const std::string& message, const std::string&, const std::string& reason) {
    into_.push_back({FileReport::Kind::Error, message, reason});
}

void FileReports::failed(const Error& failure, const std::string& path) {
    into_.push_back({FileReport::Kind::Failed, failure.what(), FailureReason(failure, path)});
}

int BatchCounts::total() const {
    return patched + unchanged + leftAlone + skipped + refused + failed;
}

void BatchCounts::count(const FileOutcome& outcome) {
    // Tested first, since a failed write sets this flag but leaves the result as it was worked out
    // before.
    if (outcome.failed) {
        ++failed;
        return;
    }
    switch (outcome.result.outcome) {
        case PatchOutcome::Patched:
            ++patched;
            break;
        case PatchOutcome::Unchanged:
            ++unchanged;
            break;
        case PatchOutcome::LeftAlone:
            ++leftAlone;
            break;
        case PatchOutcome::CannotOpen:
        case PatchOutcome::Unrecognised:
        case PatchOutcome::UnexpectedHeader:
        case PatchOutcome::Refused:
            ++refused;
            break;
    }
}

}  // namespace kelmo
