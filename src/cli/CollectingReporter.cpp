#include "cli/CollectingReporter.h"

#include "cli/QuotedPath.h"
#include "core/Errors.h"
#include "core/i18n/MessageCaptions.h"

namespace kelmo::cli {
namespace {

// "<text> (<reason>)", or the text alone when there is no reason.
std::string withReason(std::string text, const std::string& reason) {
    return reason.empty() ? text : text + " (" + reason + ')';
}

// Why a failure happened, on one line.
std::string reasonOf(const Error& failure, const std::string& path) {
    std::string reason;
    for (char c : FailureReason(failure, path)) {
        reason += c == '\n' ? std::string("; ") : std::string(1, c);
    }
    return reason;
}

}  // namespace

void CollectingReporter::warning(const std::string& message, const std::string& path,
                                 const std::string& reason) {
    lines_.push_back(withReason(
        std::string(captions::kWarning) + ": " + message + ' ' + QuotedPath(path), reason));
}

void CollectingReporter::error(const std::string& message, const std::string& path,
                               const std::string& reason) {
    lines_.push_back(withReason(
        std::string(captions::kError) + ": " + message + ' ' + QuotedPath(path), reason));
}

void CollectingReporter::failed(const Error& failure, const std::string& path) {
    lines_.push_back(
        withReason(std::string(captions::kError) + ": " + failure.what() + ' ' + QuotedPath(path),
                   reasonOf(failure, path)));
}

}  // namespace kelmo::cli
