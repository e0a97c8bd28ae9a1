#include "core/Errors.h"

#include <cerrno>
#include <cstring>

#include "core/i18n/Translation.h"

namespace kelmo {
namespace {

// Codes that carry a fixed message; any other number is shown as "I/O error (n)".
bool hasFixedMessage(int code) {
    return code == FileError::kFileNotFound || code == FileError::kInvalidFileName ||
           code == FileError::kTooManyOpenFiles || code == FileError::kAccessDenied ||
           code == FileError::kReadPastEnd || code == FileError::kDiskFull ||
           code == FileError::kChangedDuringRun || code == FileError::kFieldsChangedDuringRun ||
           code == FileError::kTooShort || code == FileError::kInUse;
}

std::string ioErrorMessage(int code) {
    return FormatText(Tr("I/O error (%d)"), {std::to_string(code)});
}

}  // namespace

std::string FileError::messageFor(int code) {
    switch (code) {
        case kFileNotFound:
            return Tr("File not found");
        case kInvalidFileName:
            return Tr("Invalid file name");
        case kTooManyOpenFiles:
            return Tr("Too many open files");
        case kAccessDenied:
            return Tr("File access denied");
        case kReadPastEnd:
            return Tr("Read past the end of the file");
        case kDiskFull:
            return Tr("Disk full");
        case kChangedDuringRun:
            return Tr("The file changed size during the run, so nothing was written to it");
        case kFieldsChangedDuringRun:
            return Tr("The file's codes changed during the run, so nothing was written to it");
        case kTooShort:
            // Not "read past the end": a file this short is not one the user meant, and the
            // words of a read fault would make it sound like the program's.
            return Tr("The file is too short to be an AVI, MP4 or MOV file");
        case kInUse:
            return Tr("The file is in use by another program");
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
            return kFileNotFound;
        case ENOTDIR:
        case EILSEQ:  // a name the file system refuses
            return kInvalidFileName;
        case EBUSY:
            return kInUse;
        case EMFILE:
        case ENFILE:
            return kTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
            return kAccessDenied;
        case ENOSPC:
            return kDiskFull;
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
