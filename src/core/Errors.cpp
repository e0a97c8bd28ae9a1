#include "core/Errors.h"

#include <cerrno>
#include <cstring>

#include "core/i18n/Translation.h"

namespace kelmo {
namespace {

// Codes that carry a fixed message; any other number is shown as "I/O error (n)".
bool hasFixedMessage(int code) {
    return code == 2 || code == 3 || code == 4 || code == 5 || code == 100 || code == 101;
}

std::string ioErrorMessage(int code) {
    return FormatText(Tr("I/O error (%d)"), {std::to_string(code)});
}

}  // namespace

std::string FileError::messageFor(int code) {
    switch (code) {
        case 2:
            return Tr("File not found");
        case 3:
            return Tr("Invalid file name");
        case 4:
            return Tr("Too many open files");
        case 5:
            return Tr("File access denied");
        case 100:
            return Tr("Read past the end of the file");
        case 101:
            return Tr("Disk full");
        default:
            return ioErrorMessage(code);
    }
}

int FileError::codeForErrno(int err) {
    return mappedCode(err).value_or(err);
}

std::optional<int> FileError::mappedCode(int err) {
    switch (err) {
        case ENOENT:
            return 2;
        case ENOTDIR:
            return 3;
        case EMFILE:
        case ENFILE:
            return 4;
        case EACCES:
        case EPERM:
        case EROFS:
            return 5;
        case ENOSPC:
            return 101;
        default:
            return std::nullopt;
    }
}

FileError::FileError(int code, const std::string& path)
    : Error(messageFor(code), path), code_(code) {}

FileError FileError::fromErrno(int err, const std::string& path) {
    FileError error = [&] {
        const std::optional<int> mapped = mappedCode(err);
        if (mapped) {
            return FileError(*mapped, path);
        }
        if (hasFixedMessage(err)) {
            // An errno that is not one of the mapped ones but has the number of one of the
            // program's codes (EIO is 5): show it as a plain I/O error, not "access denied".
            return FileError(err, ioErrorMessage(err), path);
        }
        return FileError(err, path);
    }();
    // The system's own words under the path: the program's codes lump causes together.
    error.appendDetail(std::strerror(err));
    return error;
}

FileError::FileError(int code, const std::string& message, const std::string& path)
    : Error(message, path), code_(code) {}

ConversionError::ConversionError(const std::string& text, const std::string& path)
    : Error(FormatText(Tr("'%s' is not an integer"), {text}), path) {}

std::string FailureReason(const Error& failure, const std::string& path) {
    const std::string& detail = failure.detail();
    if (detail == path) {
        return {};
    }
    if (detail.size() > path.size() && detail.compare(0, path.size(), path) == 0 &&
        detail[path.size()] == '\n') {
        return detail.substr(path.size() + 1);
    }
    return detail;
}

}  // namespace kelmo
