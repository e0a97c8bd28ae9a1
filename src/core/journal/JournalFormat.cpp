#include "core/journal/JournalFormat.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <unordered_map>

#include "core/IntegerText.h"
#include "core/system/Paths.h"

namespace kelmo {
namespace {

// The header line without its "\n", as the parser meets it.
constexpr std::string_view kHeader = kJournalHeaderLine.substr(0, kJournalHeaderLine.size() - 1);
constexpr std::string_view kHeaderPrefix = "# kelmo journal ";

// The header span written by one patch is 80 bytes in the common layout; 256 leaves room for
// larger stream headers and still bounds a line.
constexpr std::size_t kMaxRecordBytes = 256;
constexpr std::size_t kMaxPathBytes = 4096;
constexpr std::size_t kMaxIdBytes = 64;
// A journal damaged throughout must not turn into a list of warnings as long as itself.
constexpr std::size_t kMaxWarnings = 100;

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

bool escaped(unsigned char c) {
    return c < 0x21 || c == 0x7F || c == '%';
}

// Appends `path` to `out` with its escapes; the runs between them go in whole.
void appendEscapedPath(std::string& out, std::string_view path) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (escaped(c)) {
            out.append(path, run, i - run);
            const char escape[] = {'%', kUpperHex[c >> 4], kUpperHex[c & 15]};
            out.append(escape, sizeof escape);
            run = i + 1;
        }
    }
    out.append(path, run);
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
    const std::size_t at = out.size();
    out.resize(at + 2 * bytes.size());
    char* digit = out.data() + at;
    for (const std::uint8_t b : bytes) {
        *digit++ = kLowerHex[b >> 4];
        *digit++ = kLowerHex[b & 15];
    }
}

// Appends `value` in decimal and then `separator`.
template <typename T>
void appendNumber(std::string& out, T value, char separator) {
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    *end++ = separator;
    out.append(digits, end);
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
    if (!CanJournalPath(r.path)) {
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

// `head` is the line's start up to the path, the same for every record of a group.
void appendRecordLine(std::string& out, std::string_view head, const JournalRecord& r) {
    out += head;
    appendEscapedPath(out, r.path);
    out += '\t';
    appendNumber(out, r.identity.device, '\t');
    appendNumber(out, r.identity.number, '\t');
    appendNumber(out, r.size, '\t');
    appendNumber(out, r.offset, '\t');
    appendHex(out, r.oldBytes);
    out += '\t';
    appendHex(out, r.newBytes);
    out += '\n';
}

}  // namespace

std::size_t RecordLinesBound(std::string_view batchId, BatchKind kind, std::int64_t time,
                             std::string_view path, std::size_t runs, std::size_t changedBytes) {
    // "R", ten tabs and "\n"; device and inode as the longest 64-bit unsigned numbers, size and
    // offset as the longest signed ones.
    constexpr std::size_t kFixed = 12 + 20 + 20 + 19 + 19;
    std::size_t pathBytes = path.size();
    for (const char c : path) {
        if (escaped(static_cast<unsigned char>(c))) {
            pathBytes += 2;
        }
    }
    const std::size_t line =
        kFixed + batchId.size() + kindName(kind).size() + std::to_string(time).size() + pathBytes;
    return runs * line + 4 * changedBytes;  // each changed byte twice, in two hex digits
}

namespace {

// Reads the text of a journal into batches; every line it cannot trust becomes a warning.
class JournalParser {
public:
    // `offset`: where in the journal the text starts; 0 for the whole journal, else the
    // start of a line past the header.
    explicit JournalParser(std::int64_t offset = 0) : offset_(offset) {}

    JournalContents parse(std::string_view text) {
        const bool whole = offset_ == 0;
        std::size_t number = 0;
        std::size_t pos = 0;
        while (pos < text.size()) {
            ++number;
            lineStart_ = pos;
            const std::size_t end = text.find('\n', pos);
            if (end == std::string_view::npos) {
                warn(number, "incomplete last line (an append was cut short)");
                break;
            }
            const std::string_view line = text.substr(pos, end - pos);
            pos = end + 1;
            if (whole && number == 1 && line == kHeader) {
                continue;
            }
            if (whole && number == 1 && IsOtherJournalVersion(line)) {
                contents_.batches.clear();
                contents_.readable = false;
                warn(number, "unsupported journal version; the journal is not read");
                break;
            }
            if (whole && number == 1) {
                warn(number, "the line \"# kelmo journal 1\" is missing");
            }
            parseLine(line, number);
        }
        if (dropped_ > 0) {
            contents_.warnings.push_back(std::to_string(dropped_) + " more damaged lines");
        }
        return std::move(contents_);
    }

    bool interleaved() const noexcept { return interleaved_; }

private:
    void parseLine(std::string_view line, std::size_t number) {
        if (line.empty() || line.front() == '#') {
            return;
        }
        if (line.size() > kMaxJournalLineBytes) {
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
            problem = count == 11 ? parseRecord(fields, number) : "a record line has 11 fields";
        } else if (fields[0] == "U" || fields[0] == "P") {
            problem = count == 4 ? parseUndone(fields, number) : "an undo mark has 4 fields";
        } else if (fields[0] == "N") {
            problem = count == 4 ? parseNotMade(fields) : "a line of a write not made has 4 fields";
        } else {
            problem = "unknown line type";
        }
        if (problem != nullptr) {
            warn(number, problem);
        }
    }

    const char* parseRecord(const std::string_view* f, std::size_t number) {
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
        JournalRecord record{std::move(*path), {*device, *inode},    *size,
                             *offset,          std::move(*oldBytes), std::move(*newBytes)};
        if (const char* problem = recordProblem(record)) {
            return problem;
        }
        const std::string id(f[1]);
        const auto found = index_.find(id);
        if (found == index_.end()) {
            lastRecordBatch_ = contents_.batches.size();
            index_.emplace(id, contents_.batches.size());
            JournalBatch& batch = contents_.batches.emplace_back();
            batch.id = id;
            batch.kind = *kind;
            batch.time = *time;
            batch.records.push_back(std::move(record));
            batch.recordLines.push_back(number);
            return nullptr;
        }
        JournalBatch& batch = contents_.batches[found->second];
        if (batch.kind != *kind) {
            return "the batch kind differs from the batch's first record";
        }
        interleaved_ = interleaved_ || found->second != lastRecordBatch_;
        lastRecordBatch_ = found->second;
        batch.records.push_back(std::move(record));
        batch.recordLines.push_back(number);
        return nullptr;
    }

    const char* parseUndone(const std::string_view* f, std::size_t number) {
        const auto time = parseNumber<std::int64_t>(f[3]);
        if (!validId(f[1]) || !validId(f[2])) {
            return "bad batch id";
        }
        if (!time) {
            return "bad number";
        }
        const char* problem = nullptr;
        JournalBatch* marked = patchBatch(f[1], problem);
        if (marked == nullptr) {
            return problem;
        }
        JournalBatch& batch = *marked;
        if (f[0] == "P") {
            batch.partlyUndone = true;
        } else if (!batch.undone) {  // a second undo of the same batch restored nothing more
            batch.undone = true;
            batch.undoneBy = std::string(f[2]);
            batch.undoneTime = *time;
            batch.undoneLine = number;
        }
        return nullptr;
    }

    // The patch batch a mark (U, P or N) names, or nullptr with `problem` saying why: marks
    // come after their batch's first record, and an undo batch is never marked.
    JournalBatch* patchBatch(std::string_view id, const char*& problem) {
        const auto found = index_.find(std::string(id));
        if (found == index_.end()) {
            // Read from the middle, the batch may lie before the text.
            problem = offset_ == 0 ? "the marked batch is not in the journal" : nullptr;
            return nullptr;
        }
        JournalBatch& batch = contents_.batches[found->second];
        if (batch.kind != BatchKind::Patch) {
            problem = "an undo batch is not marked";
            return nullptr;
        }
        return &batch;
    }

    const char* parseNotMade(const std::string_view* f) {
        const auto time = parseNumber<std::int64_t>(f[2]);
        const std::optional<std::string> path = unescapePath(f[3]);
        if (!validId(f[1])) {
            return "bad batch id";
        }
        if (!time) {
            return "bad number";
        }
        if (!path || !CanJournalPath(*path)) {
            return "bad path escape";
        }
        const char* problem = nullptr;
        JournalBatch* marked = patchBatch(f[1], problem);
        if (marked == nullptr) {
            return problem;
        }
        JournalBatch& batch = *marked;
        // The records of the file so far; a later one is a write of its own.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < batch.records.size(); ++i) {
            if (batch.records[i].path != *path) {
                batch.records[kept] = std::move(batch.records[i]);
                batch.recordLines[kept] = batch.recordLines[i];
                ++kept;
            }
        }
        batch.records.resize(kept);
        batch.recordLines.resize(kept);
        return nullptr;
    }

    void warn(std::size_t number, std::string_view why) {
        if (contents_.warnings.size() >= kMaxWarnings) {
            ++dropped_;
            return;
        }
        // Read from the middle, the line's number is unknown; its place in the file is not.
        contents_.warnings.push_back(
            (offset_ == 0
                 ? "line " + std::to_string(number)
                 : "at byte " + std::to_string(offset_ + static_cast<std::int64_t>(lineStart_))) +
            ": " + std::string(why));
    }

    JournalContents contents_;
    std::unordered_map<std::string, std::size_t> index_;
    std::size_t dropped_ = 0;
    std::int64_t offset_ = 0;
    std::size_t lineStart_ = 0;
    // The batch of the record before, and whether a batch's records were seen split by
    // another batch's.
    std::size_t lastRecordBatch_ = 0;
    bool interleaved_ = false;
};

}  // namespace

bool IsOtherJournalVersion(std::string_view firstLine) {
    return firstLine.starts_with(kHeaderPrefix) && firstLine != kHeader;
}

bool CanJournalPath(std::string_view path) {
    return IsAbsolutePath(path) && path.size() <= kMaxPathBytes &&
           path.find('\0') == std::string_view::npos;
}

std::string JournalRecordLines(const std::string& batchId, BatchKind kind, std::int64_t time,
                               const std::vector<JournalRecord>& records) {
    if (!validId(batchId) || time < 0) {
        throw std::invalid_argument("journal: bad batch id or time");
    }
    std::string head = "R\t" + batchId + '\t' + std::string(kindName(kind)) + '\t';
    appendNumber(head, time, '\t');
    // Room for the longest lines the records can make, asked for once: a group's text runs to
    // hundreds of kilobytes, and growing it step by step would copy it into fresh memory again
    // and again (the pages left unused are never touched).
    std::size_t bound = 0;
    for (const JournalRecord& record : records) {
        bound += head.size() + 3 * record.path.size() + 4 * 21 +
                 2 * (record.oldBytes.size() + record.newBytes.size()) + 3;
    }
    std::string text;
    text.reserve(bound);
    for (const JournalRecord& record : records) {
        if (const char* problem = recordProblem(record)) {
            throw std::invalid_argument(std::string("journal: ") + problem);
        }
        appendRecordLine(text, head, record);
    }
    return text;
}

std::string JournalUndoneLine(const std::string& batchId, const std::string& undoBatchId,
                              std::int64_t time, UndoExtent extent) {
    if (!validId(batchId) || !validId(undoBatchId) || time < 0) {
        throw std::invalid_argument("journal: bad batch id or time");
    }
    return (extent == UndoExtent::Whole ? "U\t" : "P\t") + batchId + '\t' + undoBatchId + '\t' +
           std::to_string(time) + '\n';
}

std::string JournalNotMadeLine(const std::string& batchId, std::int64_t time,
                               const std::string& path) {
    if (!validId(batchId) || time < 0 || !CanJournalPath(path)) {
        throw std::invalid_argument("journal: bad batch id, time or path");
    }
    std::string line = "N\t" + batchId + '\t';
    appendNumber(line, time, '\t');
    appendEscapedPath(line, path);
    line += '\n';
    return line;
}

bool LooksWhole(std::string_view line) {
    if (line.size() < 2 || line[1] != '\t') {
        return false;
    }
    const auto tabs = static_cast<std::size_t>(std::count(line.begin(), line.end(), '\t'));
    switch (line[0]) {
        case 'R': {
            if (tabs != 10) {
                return false;
            }
            // The old and new bytes: the same even, non-zero number of hex digits.
            const std::size_t lastTab = line.rfind('\t');
            const std::size_t oldTab = line.rfind('\t', lastTab - 1);
            const std::size_t newLength = line.size() - lastTab - 1;
            return newLength != 0 && newLength % 2 == 0 && lastTab - oldTab - 1 == newLength;
        }
        case 'U':
        case 'P':
        case 'N':
            return tabs == 3 && line.back() != '\t';
        default:
            return false;
    }
}

JournalContents ParseJournal(std::string_view text) {
    return JournalParser().parse(text);
}

JournalPart ParseJournalPart(std::string_view text, std::int64_t offset) {
    JournalParser parser(offset);
    JournalPart part;
    part.contents = parser.parse(text);
    // Batches are in the order of their first record.
    if (!part.contents.batches.empty()) {
        part.firstBatch = part.contents.batches.front().id;
    }
    part.interleaved = parser.interleaved();
    return part;
}

std::optional<std::string_view> RecordLineBatch(std::string_view lineHead) {
    if (lineHead.size() <= 2 || lineHead[0] != 'R' || lineHead[1] != '\t') {
        return std::nullopt;
    }
    const std::size_t end = lineHead.find('\t', 2);
    return lineHead.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
}

}  // namespace kelmo
