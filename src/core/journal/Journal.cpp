#include "core/journal/Journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <random>

#include "core/Errors.h"
#include "core/journal/JournalFormat.h"
#include "core/journal/JournalTrim.h"
#include "core/system/Paths.h"
#include "core/system/PosixFile.h"

namespace kelmo {
namespace {

constexpr std::string_view kFileName = "journal.tsv";

JournalContents unreadable(const std::string& path, const std::string& why) {
    JournalContents contents;
    contents.readable = false;
    contents.warnings.push_back(path + ": " + why);
    return contents;
}

// The whole journal behind `file`, within the size limit.
JournalContents readOpenJournal(const PosixFile& file, std::int64_t maxFileBytes) {
    try {
        const struct stat st = file.status();
        if (st.st_size > maxFileBytes) {
            return unreadable(file.path(),
                              "larger than " + std::to_string(maxFileBytes) + " bytes; not read");
        }
        std::string text(static_cast<std::size_t>(st.st_size), '\0');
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
    failWrite(path, std::strerror(err));
}

void lockFolder(const PosixFile& folder, int operation) {
    // Where the file system has no locks (ENOLCK, EOPNOTSUPP) the journal still works, only
    // without the guard against another run of the program appending or trimming meanwhile.
    (void)folder.lock(operation);
}

// The journal's folder, open for its lock and for fsync. The lock is taken on the folder
// because a trim replaces the journal file: a run waiting on the old file's lock would then
// append to a file no longer in the folder.
PosixFile openFolder(const std::string& folder) {
    return PosixFile::tryOpen(folder, O_RDONLY | O_DIRECTORY);
}

}  // namespace

Journal::Journal(std::string path, JournalLimits limits)
    : path_(std::move(path)), limits_(limits) {}

std::string Journal::DefaultPath() {
    if (const std::string state = AbsoluteEnvironmentPath("XDG_STATE_HOME"); !state.empty()) {
        return JoinPath(JoinPath(state, "kelmo"), kFileName);
    }
    if (const std::string home = AbsoluteEnvironmentPath("HOME"); !home.empty()) {
        return JoinPath(JoinPath(home, ".local/state/kelmo"), kFileName);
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
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    char id[96];
    std::snprintf(id, sizeof id, "%s-%ld-%06u-%08x", stamp, static_cast<long>(::getpid()),
                  ++counter % 1000000, static_cast<unsigned>(random));
    return source == BatchSource::CommandLine ? id + std::string(kCommandLineBatchSuffix) : id;
}

void Journal::append(const std::string& batchId, BatchKind kind, std::int64_t time,
                     const std::vector<JournalRecord>& records) const {
    const std::string text = JournalRecordLines(batchId, kind, time, records);
    if (!text.empty()) {
        appendText(text, batchId);
    }
}

void Journal::markUndone(const std::string& batchId, const std::string& undoBatchId,
                         std::int64_t time) const {
    appendText(JournalUndoneLine(batchId, undoBatchId, time), {});
}

void Journal::appendText(const std::string& text, const std::string& keepBatch) const {
    if (path_.empty()) {
        failWrite("(no state folder)", "neither XDG_STATE_HOME nor HOME is an absolute path");
    }
    const std::string folder = FolderOf(path_);
    if (!MakeFolders(folder, 0700)) {
        failWrite(path_, errno);
    }
    const PosixFile dir = openFolder(folder);
    if (!dir.isOpen()) {
        failWrite(path_, errno);
    }
    lockFolder(dir, LOCK_EX);
    const PosixFile file = PosixFile::tryOpen(path_, O_RDWR | O_APPEND | O_CREAT, 0600);
    if (!file.isOpen()) {
        failWrite(path_, errno);
    }
    struct stat st {};
    if (::fstat(file.fd(), &st) != 0) {
        failWrite(path_, errno);
    }
    const std::int64_t before = st.st_size;

    std::string data;
    if (before == 0) {
        data = kJournalHeaderLine;
    } else {
        char last = '\n';
        std::string head(kJournalHeaderLine.size(), '\0');
        try {
            file.readAt(before - 1, &last, 1);
            head.resize(file.readAt(0, head.data(), head.size()));
        } catch (const Error& e) {
            failWrite(path_, e.what());
        }
        // Records added to a journal of another version could never be read back, so the
        // change they announce could never be undone. The first line is judged as the reader
        // will see it once this append has ended it.
        const std::string_view firstLine = std::string_view(head).substr(0, head.find('\n'));
        if (IsOtherJournalVersion(firstLine)) {
            failWrite(path_, "the journal was written by another version of the program");
        }
        if (last != '\n') {
            data.push_back('\n');  // end the torn line of an interrupted append
        }
    }
    data += text;
    if (before > limits_.maxFileBytes - static_cast<std::int64_t>(data.size())) {
        failWrite(path_, "the journal has reached its size limit of " +
                             std::to_string(limits_.maxFileBytes) + " bytes");
    }

    try {
        file.writeAll(data.data(), data.size());
        file.sync();
        if (before == 0) {
            dir.sync();  // the new file's name must survive a crash too
        }
    } catch (const FileError& failure) {
        // Take back what part of the group got written: those records announce writes that
        // will not happen. Best effort; the error is reported either way.
        if (::ftruncate(file.fd(), before) == 0) {
            try {
                file.sync();
            } catch (const FileError&) {
            }
        }
        failWrite(path_, FailureReason(failure, path_));
    }

    const std::int64_t after = before + static_cast<std::int64_t>(data.size());
    const std::int64_t step = limits_.trimStepBytes > 0 ? limits_.trimStepBytes : 1;
    // One trim at most per batch: a batch appended in many groups would otherwise copy the
    // journal again and again.
    if (after / step != before / step && (keepBatch.empty() || keepBatch != lastTrimmed_)) {
        lastTrimmed_ = keepBatch;
        TrimJournal(file, keepBatch, limits_);
    }
}

JournalContents Journal::read() const {
    if (path_.empty()) {
        return unreadable("(no state folder)",
                          "neither XDG_STATE_HOME nor HOME is an absolute path");
    }
    const PosixFile dir = openFolder(FolderOf(path_));
    if (dir.isOpen()) {
        lockFolder(dir, LOCK_SH);  // not in the middle of another run's append
    }
    const PosixFile file = PosixFile::tryOpen(path_, O_RDONLY);
    if (!file.isOpen()) {
        if (errno == ENOENT) {
            return {};
        }
        return unreadable(path_, std::strerror(errno));
    }
    return readOpenJournal(file, limits_.maxFileBytes);
}

}  // namespace kelmo
