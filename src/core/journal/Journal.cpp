#include "core/journal/Journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <optional>
#include <random>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "core/Errors.h"
#include "core/IntegerText.h"
#include "core/system/Paths.h"
#include "core/system/PosixFile.h"

namespace kelmo {
namespace {

constexpr std::string_view kHeader = "# kelmo journal 1";
constexpr std::string_view kHeaderLine = "# kelmo journal 1\n";
constexpr std::string_view kHeaderPrefix = "# kelmo journal ";

// A first line that names a journal version other than ours: its lines are not ours to read
// or add to.
bool otherVersion(std::string_view firstLine) {
    return firstLine.starts_with(kHeaderPrefix) && firstLine != kHeader;
}
constexpr std::string_view kFileName = "journal.tsv";

// The header span written by one patch is 80 bytes in the common layout; 256 leaves room for
// larger stream headers and still bounds a line.
constexpr std::size_t kMaxRecordBytes = 256;
constexpr std::size_t kMaxPathBytes = 4096;
constexpr std::size_t kMaxIdBytes = 64;
// A fully escaped longest path, two byte fields and the numbers fit; a longer line was not
// written by this program.
constexpr std::size_t kMaxLineBytes = 16 * 1024;
// A journal damaged throughout must not turn into a list of warnings as long as itself.
constexpr std::size_t kMaxWarnings = 100;

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

bool escaped(unsigned char c) {
    return c < 0x21 || c == 0x7F || c == '%';
}

std::string escapePath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (escaped(c)) {
            out += '%';
            out += kUpperHex[c >> 4];
            out += kUpperHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

std::optional<std::string> unescapePath(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto c = static_cast<unsigned char>(field[i]);
        if (c == '%') {
            if (field.size() - i < 3) {
                return std::nullopt;
            }
            const int high = HexDigitValue(field[i + 1]);
            const int low = HexDigitValue(field[i + 2]);
            if (high < 0 || low < 0 || (high == 0 && low == 0)) {
                return std::nullopt;  // not an escape, or a NUL no path can hold
            }
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (escaped(c)) {
            return std::nullopt;
        } else {
            out += field[i];
        }
    }
    return out;
}

void appendHex(std::string& out, const std::vector<std::uint8_t>& bytes) {
    for (const std::uint8_t b : bytes) {
        out += kLowerHex[b >> 4];
        out += kLowerHex[b & 15];
    }
}

std::optional<std::vector<std::uint8_t>> parseHex(std::string_view field) {
    if (field.empty() || field.size() % 2 != 0 || field.size() / 2 > kMaxRecordBytes) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(field.size() / 2);
    for (std::size_t i = 0; i < field.size(); i += 2) {
        const int high = HexDigitValue(field[i]);
        const int low = HexDigitValue(field[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

// Decimal digits only: no sign, no spaces, in range of T.
template <typename T>
std::optional<T> parseNumber(std::string_view field) {
    if (field.empty() || field.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    T value{};
    const char* end = field.data() + field.size();
    const auto [stop, error] = std::from_chars(field.data(), end, value);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

bool validId(std::string_view id) {
    if (id.empty() || id.size() > kMaxIdBytes) {
        return false;
    }
    for (const char c : id) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::string_view kindName(BatchKind kind) {
    return kind == BatchKind::Patch ? "patch" : "undo";
}

std::optional<BatchKind> parseKind(std::string_view field) {
    if (field == "patch") {
        return BatchKind::Patch;
    }
    if (field == "undo") {
        return BatchKind::Undo;
    }
    return std::nullopt;
}

// Why a record cannot be written or was not read; nullptr when it is sound.
const char* recordProblem(const JournalRecord& r) {
    if (!Journal::CanRecordPath(r.path)) {
        return "the path is not an absolute path without NUL of at most 4096 bytes";
    }
    if (r.oldBytes.empty() || r.oldBytes.size() > kMaxRecordBytes) {
        return "the old bytes are not 1 to 256 bytes";
    }
    if (r.newBytes.size() != r.oldBytes.size()) {
        return "the old and new bytes differ in length";
    }
    const auto length = static_cast<std::int64_t>(r.oldBytes.size());
    if (r.offset < 0 || r.size < length || r.offset > r.size - length) {
        return "the write does not lie inside the file";
    }
    return nullptr;
}

void appendRecordLine(std::string& out, const std::string& batchId, BatchKind kind,
                      std::int64_t time, const JournalRecord& r) {
    out += "R\t";
    out += batchId;
    out += '\t';
    out += kindName(kind);
    out += '\t' + std::to_string(time) + '\t';
    out += escapePath(r.path);
    out += '\t' + std::to_string(r.device) + '\t' + std::to_string(r.inode) + '\t' +
           std::to_string(r.size) + '\t' + std::to_string(r.offset) + '\t';
    appendHex(out, r.oldBytes);
    out += '\t';
    appendHex(out, r.newBytes);
    out += '\n';
}

std::string undoneLine(const std::string& batchId, const std::string& undoBatchId,
                       std::int64_t time) {
    return "U\t" + batchId + '\t' + undoBatchId + '\t' + std::to_string(time) + '\n';
}

// Reads the text of a journal into batches; every line it cannot trust becomes a warning.
class JournalParser {
public:
    JournalContents parse(std::string_view text) {
        std::size_t number = 0;
        std::size_t pos = 0;
        while (pos < text.size()) {
            ++number;
            const std::size_t end = text.find('\n', pos);
            if (end == std::string_view::npos) {
                warn(number, "incomplete last line (an append was cut short)");
                break;
            }
            const std::string_view line = text.substr(pos, end - pos);
            pos = end + 1;
            if (number == 1 && line == kHeader) {
                continue;
            }
            if (number == 1 && otherVersion(line)) {
                contents_.batches.clear();
                contents_.readable = false;
                warn(number, "unsupported journal version; the journal is not read");
                break;
            }
            if (number == 1) {
                warn(number, "the line \"# kelmo journal 1\" is missing");
            }
            parseLine(line, number);
        }
        if (dropped_ > 0) {
            contents_.warnings.push_back(std::to_string(dropped_) + " more damaged lines");
        }
        return std::move(contents_);
    }

private:
    void parseLine(std::string_view line, std::size_t number) {
        if (line.empty() || line.front() == '#') {
            return;
        }
        if (line.size() > kMaxLineBytes) {
            warn(number, "line too long");
            return;
        }
        // One more than the longest line type, so that an extra field shows.
        constexpr std::size_t kMaxFields = 12;
        std::string_view fields[kMaxFields];
        std::size_t count = 0;
        std::size_t start = 0;
        for (;;) {
            if (count == kMaxFields) {
                warn(number, "too many fields");
                return;
            }
            const std::size_t tab = line.find('\t', start);
            fields[count++] = line.substr(start, tab == std::string_view::npos ? tab : tab - start);
            if (tab == std::string_view::npos) {
                break;
            }
            start = tab + 1;
        }
        const char* problem = nullptr;
        if (fields[0] == "R") {
            problem = count == 11 ? parseRecord(fields) : "a record line has 11 fields";
        } else if (fields[0] == "U") {
            problem = count == 4 ? parseUndone(fields) : "an undo mark has 4 fields";
        } else {
            problem = "unknown line type";
        }
        if (problem != nullptr) {
            warn(number, problem);
        }
    }

    const char* parseRecord(const std::string_view* f) {
        const std::optional<BatchKind> kind = parseKind(f[2]);
        const auto time = parseNumber<std::int64_t>(f[3]);
        std::optional<std::string> path = unescapePath(f[4]);
        const auto device = parseNumber<std::uint64_t>(f[5]);
        const auto inode = parseNumber<std::uint64_t>(f[6]);
        const auto size = parseNumber<std::int64_t>(f[7]);
        const auto offset = parseNumber<std::int64_t>(f[8]);
        std::optional<std::vector<std::uint8_t>> oldBytes = parseHex(f[9]);
        std::optional<std::vector<std::uint8_t>> newBytes = parseHex(f[10]);
        if (!validId(f[1])) {
            return "bad batch id";
        }
        if (!kind) {
            return "unknown batch kind";
        }
        if (!time || !device || !inode || !size || !offset) {
            return "bad number";
        }
        if (!path) {
            return "bad path escape";
        }
        if (!oldBytes || !newBytes) {
            return "bad hex bytes";
        }
        JournalRecord record{
            std::move(*path),    *device, *inode, *size, *offset, std::move(*oldBytes),
            std::move(*newBytes)};
        if (const char* problem = recordProblem(record)) {
            return problem;
        }
        const std::string id(f[1]);
        const auto found = index_.find(id);
        if (found == index_.end()) {
            index_.emplace(id, contents_.batches.size());
            contents_.batches.push_back(JournalBatch{id, *kind, *time, {}, false, {}, 0});
            contents_.batches.back().records.push_back(std::move(record));
            return nullptr;
        }
        JournalBatch& batch = contents_.batches[found->second];
        if (batch.kind != *kind) {
            return "the batch kind differs from the batch's first record";
        }
        batch.records.push_back(std::move(record));
        return nullptr;
    }

    const char* parseUndone(const std::string_view* f) {
        const auto time = parseNumber<std::int64_t>(f[3]);
        if (!validId(f[1]) || !validId(f[2])) {
            return "bad batch id";
        }
        if (!time) {
            return "bad number";
        }
        const auto found = index_.find(std::string(f[1]));
        if (found == index_.end()) {
            return "the undone batch is not in the journal";
        }
        JournalBatch& batch = contents_.batches[found->second];
        if (batch.kind != BatchKind::Patch) {
            return "an undo batch cannot be undone";
        }
        if (!batch.undone) {  // a second undo of the same batch restored nothing more
            batch.undone = true;
            batch.undoneBy = std::string(f[2]);
            batch.undoneTime = *time;
        }
        return nullptr;
    }

    void warn(std::size_t number, std::string_view why) {
        if (contents_.warnings.size() >= kMaxWarnings) {
            ++dropped_;
            return;
        }
        contents_.warnings.push_back("line " + std::to_string(number) + ": " + std::string(why));
    }

    JournalContents contents_;
    std::unordered_map<std::string, std::size_t> index_;
    std::size_t dropped_ = 0;
};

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
        return JournalParser().parse(text);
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

// Calls `take(lineStart, head)` for every whole line of the journal that starts in
// [from, to), `head` holding at most the line's first 256 bytes (a record's tag and batch id
// are all that is looked at; lines past any sane length are no records anyway). Reads in
// blocks, so a scan needs little memory however large the journal is.
template <typename Take>
void scanLines(const PosixFile& file, std::int64_t from, std::int64_t to, Take take) {
    constexpr std::size_t kHead = 256;
    std::string head;
    std::int64_t lineStart = from;
    char block[64 * 1024];
    for (std::int64_t offset = from; offset < to && lineStart < to;) {
        const std::size_t n = file.readAt(offset, block, sizeof block);
        if (n == 0) {
            break;
        }
        for (std::size_t i = 0; i < n && lineStart < to;) {
            const char* newline = static_cast<const char*>(std::memchr(block + i, '\n', n - i));
            const std::size_t end =
                newline != nullptr ? static_cast<std::size_t>(newline - block) : n;
            head.append(block + i, std::min(end - i, kHead - std::min(head.size(), kHead)));
            if (newline == nullptr) {
                break;
            }
            take(lineStart, std::string_view(head));
            lineStart = offset + static_cast<std::int64_t>(end) + 1;
            head.clear();
            i = end + 1;
        }
        offset += static_cast<std::int64_t>(n);
    }
}

// The batch id of a record line ("R\t<id>\t..."), or nothing for any other line.
std::optional<std::string_view> recordBatch(std::string_view head) {
    if (head.size() <= 2 || head[0] != 'R' || head[1] != '\t') {
        return std::nullopt;
    }
    const std::size_t end = head.find('\t', 2);
    return head.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
}

// Where the kept part of the journal starts: the first line of the oldest of the newest
// `maxBatches` batches, and no earlier than the first line of the last `keepBytes`; never
// after the first line of `keepBatch` or of the newest batch, which stay whatever their
// size. A batch with lines on both sides of the cut (runs that overlapped interleave their
// groups) is kept whole: the cut moves back to its first line. Nothing when the whole
// journal is kept, or when batches interleave too much to say cheaply where to cut.
std::optional<std::int64_t> trimCut(const PosixFile& file, std::int64_t size,
                                    const std::string& keepBatch, const JournalLimits& limits) {
    std::deque<std::pair<std::string, std::int64_t>> newest;  // in order of first line
    std::unordered_map<std::string, std::int64_t> firstLine;
    bool dropped = false;
    std::int64_t headerEnd = -1;
    std::int64_t byteCut = -1;
    const std::int64_t byteThreshold = size - limits.keepBytes;
    scanLines(file, 0, size, [&](std::int64_t lineStart, std::string_view head) {
        if (headerEnd < 0) {
            headerEnd = lineStart + static_cast<std::int64_t>(head.size()) + 1;
        } else if (byteCut < 0 && lineStart >= byteThreshold) {
            byteCut = lineStart;
        }
        if (const std::optional<std::string_view> id = recordBatch(head)) {
            if (firstLine.emplace(std::string(*id), lineStart).second) {
                newest.emplace_back(std::string(*id), lineStart);
                if (newest.size() > limits.maxBatches) {
                    firstLine.erase(newest.front().first);
                    newest.pop_front();
                    dropped = true;
                }
            }
        }
    });
    // No line starts within the last keepBytes: everything but the batches that stay goes.
    std::int64_t cut = std::max(dropped ? newest.front().second : 0, byteCut < 0 ? size : byteCut);
    if (!newest.empty()) {
        cut = std::min(cut, newest.back().second);
    }
    if (const auto kept = firstLine.find(keepBatch); kept != firstLine.end()) {
        cut = std::min(cut, kept->second);
    }

    // Keep whole batches: the batches with lines after the cut, and then their first lines
    // before it, until nothing moves. Bounded in memory and in rounds.
    const std::size_t maxKeptIds = 4 * limits.maxBatches + 16;
    for (int round = 0; round < 8; ++round) {
        if (headerEnd < 0 || cut <= headerEnd) {
            return std::nullopt;
        }
        std::unordered_set<std::string> keptIds;
        bool tooMany = false;
        scanLines(file, cut, size, [&](std::int64_t, std::string_view head) {
            if (const std::optional<std::string_view> id = recordBatch(head)) {
                keptIds.emplace(*id);
                tooMany = tooMany || keptIds.size() > maxKeptIds;
            }
        });
        if (tooMany) {
            return std::nullopt;
        }
        std::int64_t earlier = cut;
        scanLines(file, headerEnd, cut, [&](std::int64_t lineStart, std::string_view head) {
            const std::optional<std::string_view> id = recordBatch(head);
            if (earlier == cut && id && keptIds.count(std::string(*id)) != 0) {
                earlier = lineStart;
            }
        });
        if (earlier == cut) {
            return cut;
        }
        cut = earlier;
    }
    return std::nullopt;
}

// Rewrites the journal without its oldest batches, by a renamed copy so that a crash leaves
// either the old or the new journal. Housekeeping only: the appended records are already on
// disk, so a trim that fails is left for the next one. The caller holds the folder's lock,
// which keeps other runs out while the copy replaces the file.
void trimJournal(const PosixFile& file, const std::string& keepBatch, const JournalLimits& limits) {
    try {
        const std::int64_t size = file.status().st_size;
        const std::optional<std::int64_t> cut = trimCut(file, size, keepBatch, limits);
        if (!cut) {
            return;
        }
        ReplaceFileAtomically(file.path(), [&](const PosixFile& temp) {
            temp.writeAll(kHeaderLine.data(), kHeaderLine.size());
            char block[64 * 1024];
            for (std::int64_t offset = *cut; offset < size;) {
                const std::size_t n = file.readAt(
                    offset, block,
                    static_cast<std::size_t>(std::min<std::int64_t>(sizeof block, size - offset)));
                if (n == 0) {
                    throw FileError(FileError::kReadPastEnd, file.path());
                }
                temp.writeAll(block, n);
                offset += static_cast<std::int64_t>(n);
            }
        });
    } catch (const FileError&) {
    }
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

std::string Journal::NewBatchId() {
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
    return id;
}

bool Journal::CanRecordPath(std::string_view path) {
    return !path.empty() && path.front() == '/' && path.size() <= kMaxPathBytes &&
           path.find('\0') == std::string_view::npos;
}

void Journal::append(const std::string& batchId, BatchKind kind, std::int64_t time,
                     const std::vector<JournalRecord>& records) const {
    if (!validId(batchId) || time < 0) {
        throw std::invalid_argument("journal: bad batch id or time");
    }
    std::string text;
    for (const JournalRecord& record : records) {
        if (const char* problem = recordProblem(record)) {
            throw std::invalid_argument(std::string("journal: ") + problem);
        }
        appendRecordLine(text, batchId, kind, time, record);
    }
    if (!text.empty()) {
        appendText(text, batchId);
    }
}

void Journal::markUndone(const std::string& batchId, const std::string& undoBatchId,
                         std::int64_t time) const {
    if (!validId(batchId) || !validId(undoBatchId) || time < 0) {
        throw std::invalid_argument("journal: bad batch id or time");
    }
    appendText(undoneLine(batchId, undoBatchId, time), {});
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
        data = kHeaderLine;
    } else {
        char last = '\n';
        std::string head(kHeaderLine.size(), '\0');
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
        if (otherVersion(firstLine)) {
            failWrite(path_, "the journal was written by another version of the program");
        }
        if (last != '\n') {
            data = "\n";  // end the torn line of an interrupted append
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
        trimJournal(file, keepBatch, limits_);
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

const JournalBatch* LatestUndoable(const JournalContents& contents) {
    for (auto it = contents.batches.rbegin(); it != contents.batches.rend(); ++it) {
        if (it->kind == BatchKind::Patch && !it->undone) {
            return &*it;
        }
    }
    return nullptr;
}

std::vector<BatchSummary> RecentBatches(const JournalContents& contents, std::size_t count) {
    std::vector<BatchSummary> summaries;
    for (auto it = contents.batches.rbegin(); it != contents.batches.rend(); ++it) {
        if (summaries.size() >= count) {
            break;
        }
        std::unordered_set<std::string_view> paths;
        for (const JournalRecord& record : it->records) {
            paths.insert(record.path);
        }
        summaries.push_back(BatchSummary{it->id, it->kind, it->time, paths.size(),
                                         it->records.empty() ? "" : it->records.front().path,
                                         it->undone});
    }
    return summaries;
}

}  // namespace kelmo
