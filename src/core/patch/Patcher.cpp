#include "core/patch/Patcher.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "core/Errors.h"
#include "core/avi/FileByteReader.h"
#include "core/i18n/Translation.h"
#include "core/patch/ContainerFormat.h"
#include "core/settings/CodeRules.h"
#include "core/system/Paths.h"
#include "core/system/SystemFile.h"

namespace kelmo {
namespace {

// Opens for patching (or takes the file `opened` already, with its status where known); a
// closed file, with errno kept, when it cannot be patched. Only regular files are patched,
// and a file without any write permission bit counts as read-only for every user, root
// included, as the read-only attribute does elsewhere.
// O_NONBLOCK keeps a FIFO or device named *.avi from blocking the open; such files are
// refused just after it (O_NONBLOCK has no effect on a regular file's reads and writes).
SystemFile openForPatching(const std::string& path, PatchMode mode, FileStatus& st,
                           OpenedFile& opened) {
    const bool given = opened.file.isOpen();
    SystemFile file =
        given ? std::move(opened.file) : SystemFile::tryOpen(path, PatchOpenFlags(mode));
    if (!file.isOpen()) {
        return file;
    }
    try {
        st = given && opened.status ? *opened.status : file.status();
    } catch (const FileError&) {
        return SystemFile();
    }
    int refusal = 0;
    if (st.isFolder()) {
        refusal = EISDIR;
    } else if (!st.isRegular()) {
        refusal = EINVAL;
    } else if (!st.writable || (mode == PatchMode::DryRun && !MayWrite(path))) {
        refusal = EACCES;
    }
    if (refusal != 0) {
        file = SystemFile();
        errno = refusal;
    }
    return file;
}

std::string openFailureReason(int err) {
    switch (err) {
        case EISDIR:
            return Tr("a folder, not a file");
        case EINVAL:
            return Tr("not a regular file");
        case EACCES:
            return Tr("the file is read-only");
        default:
            return SystemErrorText(err);
    }
}

// The format of the file behind `reader`, by its first bytes. A file shorter than the common
// AVI layout's handler field is too short to be any file the patcher knows.
const ContainerFormat& formatOf(avi::ByteReader& reader, const std::string& path) {
    if (reader.size() < kMinimumAviFileSize) {
        throw FileError(FileError::kTooShort, path);
    }
    std::array<std::uint8_t, 16> head{};
    const std::size_t got = reader.readAt(0, head.data(), head.size());
    return ContainerFormatOf(head.data(), got);
}

// The file open for patching, or why not: reported, with the result's outcome set.
SystemFile openReporting(const std::string& path, PatchMode mode, FileStatus& st,
                         OpenedFile& opened, PatchResult& result, PatchReporter& reporter) {
    SystemFile file = openForPatching(path, mode, st, opened);
    if (!file.isOpen()) {
        result.outcome = PatchOutcome::CannotOpen;
        if (errno == ENOENT) {
            // The heading says it all; the system's words would only repeat it.
            reporter.error(std::string(patch_text::kMissing), path, {});
        } else if (errno == EBUSY || errno == EILSEQ) {
            const int err = errno;
            reporter.error(std::string(err == EBUSY ? patch_text::kInUse : patch_text::kBadName),
                           path, SystemErrorText(err));
        } else {
            const std::string reason = openFailureReason(errno);
            reporter.error(std::string(patch_text::kCannotOpen), path, reason);
        }
    }
    return file;
}

}  // namespace

unsigned PatchOpenFlags(PatchMode mode) {
    return (mode == PatchMode::Write ? file_open::kReadWrite | file_open::kDenyOtherWriters
                                     : file_open::kReadOnly) |
           file_open::kNoTerminal | file_open::kNonBlocking | file_open::kNoAccessTime |
           file_open::kLinkToFileOnly;
}

PreparedPatch PreparePatch(const std::string& path, const PatchPlan& plan, PatchReporter& reporter,
                           PatchMode mode, OpenedFile opened) {
    PreparedPatch prepared;
    PatchResult& result = prepared.result;
    FileStatus st;
    SystemFile file = openReporting(path, mode, st, opened, result, reporter);
    if (!file.isOpen()) {
        return prepared;
    }
    prepared.identity = st.identity;
    avi::FileByteReader reader(file, st.size, opened.head);
    // The file stays open while a warning is up.
    std::optional<LabelChange> change =
        formatOf(reader, path).plan(reader, plan, path, reporter, result);
    if (change && change->changes() && mode == PatchMode::Write) {
        prepared.write.emplace(std::move(file), st, std::move(change->spans),
                               std::move(change->fields));
    }
    return prepared;
}

FileInspection InspectFile(const std::string& path, const PatchPlan& plan) {
    SystemFile file =
        SystemFile::tryOpen(path, file_open::kReadOnly | file_open::kNoTerminal |
                                      file_open::kNonBlocking | file_open::kLinkToFileOnly);
    int refusal = file.isOpen() ? 0 : errno;
    FileStatus st;
    if (file.isOpen()) {
        st = file.status();
        refusal = st.isFolder() ? EISDIR : st.isRegular() ? 0 : EINVAL;
    }
    if (refusal == EISDIR || refusal == EINVAL) {
        throw Error(std::string(patch_text::kCannotRead), path + "\n" + openFailureReason(refusal));
    }
    if (refusal != 0) {
        throw FileError::fromErrno(refusal, path);
    }
    FileInspection inspection;
    avi::FileByteReader reader(file, st.size);
    formatOf(reader, path).inspect(reader, plan, path, inspection);
    file.close();
    return inspection;
}

}  // namespace kelmo
