#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/i18n/MessageCaptions.h"
#include "core/patch/Patcher.h"
#include "core/patch/BatchOutcome.h"

namespace kelmo::cli {

// The lines that say one report: "<caption>: <message> <path> (<reason>)", without the
// brackets when there is no reason, the reason on one line; each further line of the message
// (a hint) on a line of its own, indented by two spaces.
std::vector<std::string> ReportLines(std::string_view caption, const std::string& message,
                                     const std::string& path, const std::string& reason);
// The lines of everything said of one file of a batch, in order.
std::vector<std::string> ReportLines(const FileOutcome& outcome);

// Keeps what the window would show in a box (its caption, the message, the path and the
// reason) as one line each, until the command prints it.
class CollectingReporter final : public PatchReporter {
public:
    void warning(const std::string& message, const std::string& path,
                 const std::string& reason) override {
        keep(captions::kWarning, message, path, reason);
    }
    void error(const std::string& message, const std::string& path,
               const std::string& reason) override {
        keep(captions::kError, message, path, reason);
    }
    void failed(const Error& failure, const std::string& path) override;
    // The lines kept and not yet taken, oldest first.
    std::vector<std::string> take();
    // The lines kept about `path` and not yet taken, oldest first. A file's lines can be kept
    // while those before it still wait for their outcome; they are taken with its own.
    std::vector<std::string> take(const std::string& path);

private:
    void keep(std::string_view caption, const std::string& message, const std::string& path,
              const std::string& reason);

    struct Line {
        std::string path;
        std::string text;
    };
    std::vector<Line> lines_;
};

}  // namespace kelmo::cli
