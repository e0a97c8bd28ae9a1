#pragma once

#include <string>
#include <vector>

#include "core/patch/Patcher.h"

namespace kelmo {

class Error;

// One thing said of a file while a batch worked on it, as a box would say it: the message
// and the secondary text under the path (may be empty).
struct FileReport {
    enum class Kind {
        Warning,  // an unrecognised code, a header that leads to no video stream
        Error,    // the file cannot be opened for patching
        Failed,   // a read, write, settings or journal failure
    };
    Kind kind = Kind::Warning;
    std::string message;
    std::string reason;

    bool operator==(const FileReport&) const = default;
};

// What became of one file of a batch, with everything said of it, in order.
struct FileOutcome {
    std::string path;
    PatchResult result;
    bool failed = false;  // a read, write, settings or journal failure
    std::vector<FileReport> reports;
};

// Keeps what the patcher says of one file as that file's reports.
class FileReports final : public PatchReporter {
public:
    explicit FileReports(std::vector<FileReport>& into) : into_(into) {}
    void warning(const std::string& message, const std::string& path,
                 const std::string& reason) override;
    void error(const std::string& message, const std::string& path,
               const std::string& reason) override;
    // The reason is the failure's detail without the file's path (FailureReason).
    void failed(const Error& failure, const std::string& path) override;

private:
    std::vector<FileReport>& into_;
};

// How the files of one batch ended.
struct BatchCounts {
    int patched = 0;    // the new codes were written
    int unchanged = 0;  // already carried the codes: nothing to write
    int leftAlone = 0;  // nothing to do by rule (DivX ;-) with divx3ToMsMpeg4 clear)
    int skipped = 0;    // not a file of a kind the batch takes (.avi, and .mp4 and the like)
    int refused = 0;    // reported and left unchanged: cannot open, unknown code, odd header,
                        // a relabel that would break playback
    int failed = 0;     // a read, write or journal failure
    int total() const;
    // Counts one file's outcome.
    void count(const FileOutcome& outcome);
};

}  // namespace kelmo
