#include "core/journal/Journal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <random>

#include "core/Errors.h"
#include "core/IntegerText.h"
#include "core/i18n/Translation.h"
#include "core/journal/JournalFormat.h"
#include "core/journal/JournalTail.h"
#include "core/journal/JournalTrim.h"
#include "core/system/Environment.h"
#include "core/system/Paths.h"
#include "core/system/SystemFile.h"

namespace kelmo {
namespace {

constexpr std::string_view kFileName = "journal.tsv";
constexpr std::string_view kBatchLockName = "batches.lock";

JournalContents unreadable(const std::string& path, const std::string& why) {
    JournalContents contents;
    contents.readable = false;
    contents.warnings.push_back(path + ": " + why);
    return contents;
}

// The whole journal behind `file`, within the size limit.
JournalContents readOpenJournal(const SystemFile& file, std::int64_t maxFileBytes) {
    try {
        const FileStatus st = file.status();
        if (st.size > maxFileBytes) {
            return unreadable(file.path(),
                              "larger than " + std::to_string(maxFileBytes) + " bytes; not read");
        }
        std::string text(static_cast<std::size_t>(st.size), '\0');
        text.resize(file.readAt(0, text.data(), text.size()));
        return ParseJournal(text);
    } catch (const Error& e) {
        return unreadable(file.path(), e.what());
    }
}

[[noreturn]] void failWrite(const std::string& path, const std::string& why) {
    throw Error(std::string(kJournalWriteFailed), path + ": " + why);
}

[[noreturn]] void failWrite(const std::string& path, int err) {
    failWrite(path, SystemErrorText(err));
}

// Why the journal has no path: no folder for the user's state, in the system's own terms.
std::string noStateFolderReason() {
    return UserSystemConventions() == SystemConventions::Windows
               ? "LOCALAPPDATA is not an absolute path and Windows names no local application "
                 "data folder"
               : "neither XDG_STATE_HOME nor HOME is an absolute path";
}

void lockFolder(SystemFile& folder, FileLock kind) {
    // Where the file system has no locks (ENOLCK, EOPNOTSUPP) the journal still works, only
    // without the guard against another run of the program appending or trimming meanwhile.
    (void)folder.lock(kind);
}

// The journal's folder, open for its lock and for fsync, or closed with `problem` saying why
// (errno kept for a folder that cannot be opened). The lock is taken on the folder because a
// trim replaces the journal file: a run waiting on the old file's lock would then append to
// a file no longer in the folder. The folder must be this user's and closed to other users'
// writes: anyone who can write into it can forge records that tell undo where to write.
SystemFile openFolder(const std::string& folder, std::string& problem) {
    SystemFile dir = SystemFile::tryOpen(
        folder, file_open::kReadOnly | file_open::kFolder | file_open::kNoFollow);
    if (!dir.isOpen()) {
        const int err = errno;
        problem = err == ELOOP || err == ENOTDIR
                      ? folder + ": " + Tr("not a folder (a symbolic link or a file)")
                      : folder + ": " + SystemErrorText(err);
        errno = err;
        return dir;
    }
    FileStatus st;
    try {
        st = dir.status();
    } catch (const FileError& e) {
        problem = folder + ": " + FailureReason(e, folder);
        return SystemFile();
    }
    if (!st.privateToUser) {
        problem = folder + ": " +
                  (UserSystemConventions() == SystemConventions::Windows
                       ? Tr("the folder belongs to another user or other users can write into "
                            "it; in its Properties, on the Security tab, make yourself its "
                            "owner and let no other user write into it")
                       : Tr("the folder belongs to another user or other users can write into "
                            "it; make it yours with mode 0700"));
        errno = EPERM;
        return SystemFile();
    }
    return dir;
}

// A file of the journal's folder, opened without following a symbolic link and without
// waiting on a FIFO; closed, with `problem` set and errno kept, unless it is a regular file
// of this user.
SystemFile openInFolder(const SystemFile& dir, const std::string& path, unsigned flags,
                        std::string& problem) {
    SystemFile file = SystemFile::tryOpenIn(
        dir, FileName(path), path,
        flags | file_open::kNoFollow | file_open::kNonBlocking | file_open::kNoTerminal, 0600);
    if (!file.isOpen()) {
        const int err = errno;
        problem = err == ELOOP ? Tr("a symbolic link, not a file; it is not followed")
                               : SystemErrorText(err);
        errno = err;
        return SystemFile();
    }
    FileStatus st;
    try {
        st = file.status();
    } catch (const FileError& e) {
        problem = FailureReason(e, path);
        return SystemFile();
    }
    if (!st.isRegular() || !st.privateToUser) {
        problem = Tr("not a regular file of this user");
        errno = EINVAL;
        return SystemFile();
    }
    return file;
}

// Where the journal's whole lines end, before a last line without its "\n". Such a line is the
// end of an append that a crash interrupted, whose writes into files were never made (they
// wait for the append's sync), so it says nothing an undo needs: the next append cuts it off,
// or every reader after would warn of it as a damaged line.
std::int64_t wholeLinesEnd(const SystemFile& file, std::int64_t size) {
    char block[4096];
    std::int64_t end = size;
    while (end > 0) {
        const std::int64_t from = std::max<std::int64_t>(0, end - std::int64_t{sizeof block});
        const auto length = static_cast<std::size_t>(end - from);
        if (file.readAt(from, block, length) != length) {
            throw FileError(FileError::kReadPastEnd, file.path());
        }
        const std::string_view read(block, length);
        if (const std::size_t newline = read.rfind('\n'); newline != std::string_view::npos) {
            end = from + static_cast<std::int64_t>(newline) + 1;
            break;
        }
        end = from;
    }
    return end;
}

// What goes before an append to the journal of `size` bytes, its last line whole: the header
// for a new journal, else nothing. Throws (kJournalWriteFailed) for a journal of another
// version.
std::string textBeforeAppend(const SystemFile& file, std::int64_t size) {
    if (size == 0) {
        return std::string(kJournalHeaderLine);
    }
    std::string head(kJournalHeaderLine.size(), '\0');
    try {
        head.resize(file.readAt(0, head.data(), head.size()));
    } catch (const Error& e) {
        failWrite(file.path(), e.what());
    }
    // Records added to a journal of another version could never be read back, so the change
    // they announce could never be undone.
    const std::string_view firstLine = std::string_view(head).substr(0, head.find('\n'));
    if (IsOtherJournalVersion(firstLine)) {
        failWrite(file.path(), "the journal was written by another version of the program");
    }
    return {};
}

}  // namespace

JournalLimits JournalLimits::Defaults() {
    JournalLimits limits;
    const char* keep = std::getenv("KELMO_JOURNAL_KEEP_BYTES");
    if (const std::optional<std::int32_t> bytes = ParseInteger(keep != nullptr ? keep : "");
        bytes && *bytes > 0) {
        limits.keepBytes = *bytes;
        limits.trimStepBytes = std::max<std::int64_t>(1, *bytes / 8);
    }
    return limits;
}

Journal::Journal(std::string path, JournalLimits limits)
    : path_(std::move(path)), limits_(limits) {}

std::string Journal::DefaultPath() {
    if (const std::string state = UserStateRoot(); !state.empty()) {
        return JoinPath(JoinPath(state, "kelmo"), kFileName);
    }
    return {};
}

std::string Journal::NewBatchId(BatchSource source) {
    static std::atomic<unsigned> counter{0};
    std::uint32_t random = 0;
    try {
        random = std::random_device()();
    } catch (const std::exception&) {  // no entropy source: the clock's fine digits will do
        random =
            static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    const std::time_t now = std::time(nullptr);
    const std::tm utc = UtcTime(now);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    char id[96];
    std::snprintf(id, sizeof id, "%s-%ld-%06u-%08x", stamp, ProcessId(), ++counter % 1000000,
                  static_cast<unsigned>(random));
    return source == BatchSource::CommandLine ? id + std::string(kCommandLineBatchSuffix) : id;
}

void Journal::append(const std::string& batchId, BatchKind kind, std::int64_t time,
                     const std::vector<JournalRecord>& records) const {
    const std::string text = JournalRecordLines(batchId, kind, time, records);
    if (!text.empty()) {
        appendText(text, batchId);
    }
}

void Journal::markNotMade(const std::string& batchId, std::int64_t time,
                          const std::vector<std::string>& paths) const {
    std::string text;
    for (const std::string& path : paths) {
        text += JournalNotMadeLine(batchId, time, path);
    }
    if (!text.empty()) {
        appendText(text, batchId);
    }
}

void Journal::markUndone(const std::string& batchId, const std::string& undoBatchId,
                         std::int64_t time, UndoExtent extent) const {
    appendText(JournalUndoneLine(batchId, undoBatchId, time, extent), {});
}

namespace {

// The journal's folder for writing: made when missing (0700), then opened and checked as
// openFolder does. Throws (kJournalWriteFailed) when it cannot be used.
SystemFile openFolderForWriting(const std::string& journalPath) {
    if (journalPath.empty()) {
        failWrite("(no state folder)", noStateFolderReason());
    }
    if (!MakeFolders(FolderOf(journalPath), 0700)) {
        failWrite(journalPath, errno);
    }
    std::string problem;
    SystemFile dir = openFolder(FolderOf(journalPath), problem);
    if (!dir.isOpen()) {
        failWrite(journalPath, problem);
    }
    return dir;
}

// The batch lock held, or nothing while another run holds it and `kind` does not wait.
std::optional<SystemFile> holdBatchLock(const std::string& journalPath, FileLock kind) {
    const SystemFile dir = openFolderForWriting(journalPath);
    const std::string lockPath = JoinPath(FolderOf(journalPath), kBatchLockName);
    std::string problem;
    SystemFile lock =
        openInFolder(dir, lockPath, file_open::kReadWrite | file_open::kCreate, problem);
    if (!lock.isOpen()) {
        failWrite(lockPath, problem);
    }
    if (!lock.lock(kind) && errno == EWOULDBLOCK) {
        return std::nullopt;
    }
    // Any other refusal (ENOLCK, EOPNOTSUPP): a file system without locks; the guard is lost,
    // the work goes on as the journal's own appends do.
    return lock;
}

}  // namespace

SystemFile Journal::holdForPatch() const {
    return std::move(*holdBatchLock(path_, FileLock::Exclusive));
}

std::optional<SystemFile> Journal::tryHoldForPatch() const {
    return holdBatchLock(path_, FileLock::ExclusiveOrFail);
}

SystemFile Journal::holdForUndo() const {
    std::optional<SystemFile> lock = holdBatchLock(path_, FileLock::ExclusiveOrFail);
    if (!lock) {
        throw Error(std::string(kBatchStillRunning), JoinPath(FolderOf(path_), kBatchLockName));
    }
    return std::move(*lock);
}

// The journal open for an append, with what goes before the appended text.
struct Journal::OpenForAppend {
    SystemFile file;
    std::int64_t size = 0;    // its size
    std::int64_t before = 0;  // where its whole lines end, after which the append goes
    std::string lead;         // textBeforeAppend
    bool fits = false;        // whether `bytes` more stay within maxFileBytes
};

// A journal without room for the text is trimmed at once, so that batches undone long ago
// cannot hold it at its limit; only then is there no room. Without `create`, a missing
// journal is left missing, its room counted as a new one's.
Journal::OpenForAppend Journal::openWithRoom(const SystemFile& dir, std::int64_t bytes,
                                             const std::string& keepBatch, bool create) const {
    std::string problem;
    OpenForAppend open;
    const auto fits = [&](std::int64_t needed) {
        return needed <= limits_.maxFileBytes && open.before <= limits_.maxFileBytes - needed;
    };
    for (bool trimmed = false;; trimmed = true) {
        open.file = openInFolder(dir, path_,
                                 file_open::kReadWrite | file_open::kAppend |
                                     (create ? unsigned{file_open::kCreate} : 0u),
                                 problem);
        if (!open.file.isOpen() && !create && errno == ENOENT) {
            open.lead = kJournalHeaderLine;
            open.fits = fits(static_cast<std::int64_t>(open.lead.size()) + bytes);
            return open;
        }
        if (!open.file.isOpen()) {
            failWrite(path_, problem);
        }
        try {
            open.size = open.file.status().size;
            open.before = wholeLinesEnd(open.file, open.size);
        } catch (const FileError& e) {
            failWrite(path_, FailureReason(e, path_));
        }
        open.lead = textBeforeAppend(open.file, open.before);
        const std::int64_t needed = static_cast<std::int64_t>(open.lead.size()) + bytes;
        open.fits = fits(needed);
        if (open.fits || trimmed) {
            return open;
        }
        JournalLimits roomFor = limits_;
        roomFor.keepBytes =
            std::clamp<std::int64_t>(limits_.maxFileBytes - needed, 0, limits_.keepBytes);
        if (!TrimJournal(open.file, keepBatch, roomFor)) {
            return open;
        }
    }
}

void Journal::makeRoomFor(std::int64_t bytes, std::size_t files, const std::string& keepBatch,
                          BatchSource source) const {
    if (bytes <= 0 || files == 0) {
        return;
    }
    OpenForAppend open;
    try {
        SystemFile dir = openFolderForWriting(path_);
        lockFolder(dir, FileLock::Exclusive);
        open = openWithRoom(dir, bytes, keepBatch, false);
    } catch (const Error&) {
        // A journal that cannot be written at all refuses each group's append, which says
        // why, after the files that need no write have had their own outcome.
        return;
    }
    if (open.fits) {
        return;
    }
    const std::int64_t room = std::max<std::int64_t>(
        0, limits_.maxFileBytes - open.before - static_cast<std::int64_t>(open.lead.size()));
    // In MiB, or KiB below one MiB, with a decimal where it tells something.
    const auto mib = [](std::int64_t n) {
        const bool large = n >= (1 << 20);
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", static_cast<double>(n) / (large ? 1 << 20 : 1024));
        std::string size = text;
        if (size.ends_with(".0")) {
            size.resize(size.size() - 2);
        }
        return size + (large ? " MiB" : " KiB");
    };
    const auto fitting = static_cast<std::int64_t>(
        static_cast<double>(room) * static_cast<double>(files) / static_cast<double>(bytes));
    failWrite(path_,
              FormatText(source == BatchSource::CommandLine
                             ? Tr("the journal may grow to %s and has room for %s more, "
                                  "about %s files like these; the %s files of this batch may "
                                  "need up to %s, so none of them was changed. Change fewer "
                                  "files at a time, or undo older changes; to forget every "
                                  "change recorded, delete this file; or patch with "
                                  "--no-journal (such changes cannot be undone).")
                             : Tr("the journal may grow to %s and has room for %s more, "
                                  "about %s files like these; the %s files of this batch may "
                                  "need up to %s, so none of them was changed. Change fewer "
                                  "files at a time, or undo older changes; to forget every "
                                  "change recorded, delete this file."),
                         {mib(limits_.maxFileBytes), mib(room), std::to_string(fitting),
                          std::to_string(files), mib(bytes)}));
}

void Journal::appendText(const std::string& text, const std::string& keepBatch) const {
    SystemFile dir = openFolderForWriting(path_);
    lockFolder(dir, FileLock::Exclusive);
    OpenForAppend open = openWithRoom(dir, static_cast<std::int64_t>(text.size()), keepBatch, true);
    SystemFile& file = open.file;
    const std::int64_t before = open.before;
    // The lead is written on its own: joined to the text it would copy a group's hundreds of
    // kilobytes once more.
    const std::string& lead = open.lead;
    const std::size_t bytes = lead.size() + text.size();
    if (!open.fits) {
        const std::int64_t room = std::max<std::int64_t>(0, limits_.maxFileBytes - before);
        failWrite(path_, FormatText(Tr("the journal has reached its size limit of %s bytes: it has "
                                       "room for %s more bytes, and this group of changes needs "
                                       "%s. Change fewer files at a time, or undo the changes "
                                       "not undone yet; to forget every change recorded, delete "
                                       "this file."),
                                    {std::to_string(limits_.maxFileBytes), std::to_string(room),
                                     std::to_string(bytes)}));
    }

    if (open.size != before && !file.truncate(before)) {
        failWrite(path_, errno);
    }
    try {
        if (!lead.empty()) {
            file.writeAll(lead.data(), lead.size());
        }
        file.writeAll(text.data(), text.size());
        file.sync();
        if (before == 0) {
            dir.sync();  // the new file's name must survive a crash too
        }
    } catch (const FileError& failure) {
        // Take back what part of the group got written: those records announce writes that
        // will not happen. Best effort; the error is reported either way.
        if (file.truncate(before)) {
            try {
                file.sync();
            } catch (const FileError&) {
            }
        }
        failWrite(path_, FailureReason(failure, path_));
    }

    const std::int64_t after = before + static_cast<std::int64_t>(bytes);
    const std::int64_t step = limits_.trimStepBytes > 0 ? limits_.trimStepBytes : 1;
    // One trim at most per batch: a batch appended in many groups would otherwise copy the
    // journal again and again.
    if (after / step != before / step && (keepBatch.empty() || keepBatch != lastTrimmed_)) {
        lastTrimmed_ = keepBatch;
        TrimJournal(file, keepBatch, limits_);
    }
}

bool Journal::batchRunning() const {
    if (path_.empty()) {
        return false;
    }
    std::string problem;
    const SystemFile dir = openFolder(FolderOf(path_), problem);
    if (!dir.isOpen()) {
        return false;
    }
    SystemFile lock = openInFolder(dir, JoinPath(FolderOf(path_), kBatchLockName),
                                   file_open::kReadWrite, problem);
    return lock.isOpen() && !lock.lock(FileLock::ExclusiveOrFail) && errno == EWOULDBLOCK;
}

JournalContents Journal::read() const {
    return readWith(
        [this](const SystemFile& file) { return readOpenJournal(file, limits_.maxFileBytes); });
}

JournalContents Journal::readNewest(
    const std::function<bool(const JournalContents&)>& enough) const {
    return readWith([&](const SystemFile& file) {
        try {
            const FileStatus st = file.status();
            if (st.size > limits_.maxFileBytes) {
                return unreadable(
                    file.path(),
                    "larger than " + std::to_string(limits_.maxFileBytes) + " bytes; not read");
            }
            return ReadJournalTail(
                st.size,
                [&](std::int64_t offset, char* into, std::size_t bytes) {
                    return file.readAt(offset, into, bytes);
                },
                enough);
        } catch (const Error& e) {
            return unreadable(file.path(), e.what());
        }
    });
}

JournalContents Journal::readWith(
    const std::function<JournalContents(const SystemFile&)>& readFile) const {
    if (path_.empty()) {
        return unreadable("(no state folder)", noStateFolderReason());
    }
    std::string problem;
    SystemFile dir = openFolder(FolderOf(path_), problem);
    if (!dir.isOpen()) {
        return errno == ENOENT ? JournalContents{} : unreadable(path_, problem);
    }
    lockFolder(dir, FileLock::Shared);  // not in the middle of another run's append
    const SystemFile file = openInFolder(dir, path_, file_open::kReadOnly, problem);
    if (!file.isOpen()) {
        if (errno == ENOENT) {
            return {};
        }
        return unreadable(path_, problem);
    }
    return readFile(file);
}

}  // namespace kelmo
