#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace kelmo {

// Base of the program's own failures. The message is the user-facing text; the detail is
// shown under it (for a file error, the path of the file), so the message itself stays
// exactly the text the user knows.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, std::string detail = {})
        : std::runtime_error(message), detail_(std::move(detail)) {}

    const std::string& detail() const noexcept { return detail_; }
    // Adds a line to the detail (what a failure left behind, for example).
    void appendDetail(const std::string& line) { detail_ += (detail_.empty() ? "" : "\n") + line; }

private:
    std::string detail_;
};

// The part of a failure's detail that says why: the detail without the path of the file it
// concerns when it starts with that path (a file error's detail does), else all of it.
std::string FailureReason(const Error& failure, const std::string& path);

// A file operation failed. `code` is one of the program's codes below, to which the
// system's error numbers are mapped, or the raw errno for any other error.
class FileError : public Error {
public:
    // The codes with a fixed message of their own; any other code reads "I/O error (n)".
    enum Code : int {
        kFileNotFound = 2,
        kInvalidFileName = 3,
        kTooManyOpenFiles = 4,
        kAccessDenied = 5,
        kReadPastEnd = 100,             // a read came back short of what the format promised
        kDiskFull = 101,                // ENOSPC, or a write that stopped short
        kChangedDuringRun = 102,        // the file's size is not what its patch was worked out from
        kFieldsChangedDuringRun = 103,  // nor are the label fields the patch was worked out from
        kTooShort = 104,                // shorter than the smallest file the patcher knows
        kInUse = 105,  // EBUSY: another program holds it (Windows: a sharing violation)
    };

    FileError(int code, const std::string& path);

    // The error for a failed system call, from its errno; the detail is the path and, on
    // the next line, the system's description of the error.
    static FileError fromErrno(int err, const std::string& path);

    int code() const noexcept { return code_; }

    // The fixed message for a code, translated: "File not found" for kFileNotFound, and so on.
    static std::string messageFor(int code);
    // The program's code for a POSIX errno value.
    static int codeForErrno(int err);

private:
    FileError(int code, const std::string& message, const std::string& path);
    static std::optional<int> mappedCode(int err);

    int code_;
};

}  // namespace kelmo
