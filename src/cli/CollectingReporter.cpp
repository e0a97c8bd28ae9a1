#include "cli/CollectingReporter.h"

#include <utility>

#include "cli/QuotedPath.h"
#include "core/Errors.h"

namespace kelmo::cli {
namespace {

// Why a failure happened, on one line.
std::string reasonOf(const Error& failure, const std::string& path) {
    std::string reason;
    for (char c : FailureReason(failure, path)) {
        reason += c == '\n' ? std::string("; ") : std::string(1, c);
    }
    return reason;
}

}  // namespace

void CollectingReporter::failed(const Error& failure, const std::string& path) {
    keep(captions::kError, failure.what(), path, reasonOf(failure, path));
}

void CollectingReporter::keep(std::string_view caption, const std::string& message,
                              const std::string& path, const std::string& reason) {
    const std::size_t firstBreak = message.find('\n');
    std::string line =
        std::string(caption) + ": " + message.substr(0, firstBreak) + ' ' + QuotedPath(path);
    lines_.push_back({path, reason.empty() ? line : line + " (" + reason + ')'});
    // The message's further lines (a hint) follow under it, indented.
    for (std::size_t start = firstBreak; start != std::string::npos;) {
        const std::size_t end = message.find('\n', start + 1);
        lines_.push_back({path, "  " + message.substr(start + 1, end - start - 1)});
        start = end;
    }
}

std::vector<std::string> CollectingReporter::take() {
    std::vector<std::string> taken;
    for (Line& line : lines_) {
        taken.push_back(std::move(line.text));
    }
    lines_.clear();
    return taken;
}

std::vector<std::string> CollectingReporter::take(const std::string& path) {
    std::vector<std::string> taken;
    std::erase_if(lines_, [&](Line& line) {
        if (line.path != path) {
            return false;
        }
        taken.push_back(std::move(line.text));
        return true;
    });
    return taken;
}

}  // namespace kelmo::cli
