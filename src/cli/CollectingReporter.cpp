/*
 * Turns reports into printable lines and holds them until they are taken. The four-argument
 * ReportLines does the formatting both for a batch outcome and for keep(), so the two routes read
 * alike. Each held line carries its path, which lets one file's lines be pulled out while the rest
 * wait.
 */
#include "cli/CollectingReporter.h"

#include <utility>

#include "cli/QuotedPath.h"
#include "core/Errors.h"

namespace kelmo::cli {
namespace {

// A reason of several lines (a failure's detail) on one line.
std::string oneLine(const std::string& reason) {
    std::string line;
    for (char c : reason) {
        line += c == '\n' ? std::string("; ") : std::string(1, c);
    }
    return line;
}

}  // namespace

std::vector<std::string> ReportLines(std::string_view caption, const std::string& message,
                                     const std::string& path, const std::string& reason) {
    std::vector<std::string> lines;
    const std::size_t firstBreak = message.find('\n');
    // Without a line break firstBreak is npos, so substr takes the whole message and the loop
    // below never runs.
    std::string line =
        std::string(caption) + ": " + message.substr(0, firstBreak) + ' ' + QuotedPath(path);
    lines.push_back(reason.empty() ? line : line + " (" + oneLine(reason) + ')');
    // The message's further lines (a hint) follow under it, indented.
    for (std::size_t start = firstBreak; start != std::string::npos;) {
        const std::size_t end = message.find('\n', start + 1);
        // On the last line end is npos and substr cuts the huge count to what is left: for "A\nB",
        // start is 1, the line is "  B", and start = npos ends the loop. A message ending in a
        // break yields a line of two spaces.
        lines.push_back("  " + message.substr(start + 1, end - start - 1));
        start = end;
    }
    return lines;
}

std::vector<std::string> ReportLines(const FileOutcome& outcome) {
    std::vector<std::string> lines;
    for (const FileReport& report : outcome.reports) {
        const std::string_view caption =
            report.kind == FileReport::Kind::Warning ? captions::kWarning : captions::kError;
        for (std::string& line :
             ReportLines(caption, report.message, outcome.path, report.reason)) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

void CollectingReporter::failed(const Error& failure, const std::string& path) {
    keep(captions::kError, failure.what(), path, FailureReason(failure, path));
}

void CollectingReporter::keep(std::string_view caption, const std::string& message,
                              const std::string& path, const std::string& reason) {
    // Hint lines get the path too, so take(path) returns a report whole.
    for (std::string& line : ReportLines(caption, message, path, reason)) {
        lines_.push_back({path, std::move(line)});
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

// Paths are compared character by character, so the caller must pass the spelling the report was
// kept under. Lines of other paths stay for a later take.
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
