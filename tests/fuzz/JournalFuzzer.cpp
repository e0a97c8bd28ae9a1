// The journal's line format and its file. The input is the text of a journal: it is parsed
// in memory, and what is read is written again by the format's own writers and parsed back;
// then the input becomes a journal file and one more batch is appended to it.
//
// Invariants: every record read keeps the constraints of the format (an absolute path
// without NUL of at most 4,096 bytes, 1 to 256 old bytes and as many new ones, a write inside
// the file, a batch id of 1 to 64 characters of A-Z a-z 0-9 . _ -), ids are unique, only
// patch batches are undone; the batches read, written again and read back, are the same
// batches, without warnings; a batch appended to the input is read back after the batches
// that were there, which stay as they were (a trim keeps only whole batches, in order); the
// batch to undo and the newest batches of a history, read from the end of the text, are
// those of the whole text wherever batches took turns.

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "ScratchFolder.h"
#include "core/Errors.h"
#include "core/journal/Journal.h"
#include "core/journal/JournalFormat.h"
#include "core/journal/JournalTail.h"

namespace {

using kelmo::BatchKind;
using kelmo::JournalBatch;
using kelmo::JournalContents;
using kelmo::JournalRecord;

bool validId(std::string_view id) {
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-';
    });
}

bool soundRecord(const JournalRecord& r) {
    const auto length = static_cast<std::int64_t>(r.oldBytes.size());
    return !r.path.empty() && r.path.front() == '/' && r.path.size() <= 4096 &&
           r.path.find('\0') == std::string::npos && length >= 1 && length <= 256 &&
           r.newBytes.size() == r.oldBytes.size() && r.offset >= 0 && r.size >= length &&
           r.offset <= r.size - length;
}

void checkContents(const JournalContents& contents, std::string_view text) {
    FUZZ_CHECK(contents.readable || contents.batches.empty(), "an unread journal has no batches");
    FUZZ_CHECK(contents.warnings.size() <= 101, "the warnings are bounded");
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    std::size_t records = 0;
    std::set<std::string> ids;
    for (const JournalBatch& batch : contents.batches) {
        FUZZ_CHECK(validId(batch.id) && ids.insert(batch.id).second, "unique valid batch ids");
        FUZZ_CHECK(!batch.records.empty(), "a batch has records");
        FUZZ_CHECK(batch.time >= 0, "a time since 1970");
        for (const JournalRecord& record : batch.records) {
            FUZZ_CHECK(soundRecord(record), "a record keeps the format's constraints");
        }
        records += batch.records.size();
        if (batch.undone) {
            FUZZ_CHECK(
                batch.kind == BatchKind::Patch && validId(batch.undoneBy) && batch.undoneTime >= 0,
                "only a patch batch is undone, by a batch");
        } else {
            FUZZ_CHECK(batch.undoneBy.empty(), "no undo batch for a batch not undone");
        }
    }
    FUZZ_CHECK(records <= lines, "a record per line at most");
    const kelmo::JournalBatch* latest = kelmo::LatestUndoable(contents);
    FUZZ_CHECK(latest == nullptr || (latest->kind == BatchKind::Patch && !latest->undone),
               "the batch to undo is a patch not undone");
    FUZZ_CHECK(kelmo::RecentBatches(contents, 5).size() == std::min<std::size_t>(5, ids.size()),
               "the history lists the newest batches");
}

bool sameBatch(const JournalBatch& a, const JournalBatch& b) {
    return a.id == b.id && a.kind == b.kind && a.time == b.time && a.records == b.records &&
           a.undone == b.undone && a.undoneBy == b.undoneBy && a.undoneTime == b.undoneTime &&
           a.partlyUndone == b.partlyUndone;
}

bool sameBatches(const std::vector<JournalBatch>& a, const std::vector<JournalBatch>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameBatch);
}

// True when `part` is `whole` with some batches left out.
bool keptInOrder(const std::vector<JournalBatch>& part, const std::vector<JournalBatch>& whole) {
    auto at = whole.begin();
    for (const JournalBatch& batch : part) {
        at = std::find_if(at, whole.end(),
                          [&](const JournalBatch& b) { return sameBatch(b, batch); });
        if (at == whole.end()) {
            return false;
        }
        ++at;
    }
    return true;
}

std::string folderFile(const std::string& name) {
    const std::string folder = ScratchFolder::instance().path(name);
    ::mkdir(folder.c_str(), 0700);
    return folder + "/journal.tsv";
}

kelmo::JournalLimits neverTrim() {
    kelmo::JournalLimits limits;
    limits.trimStepBytes = std::int64_t{1} << 40;
    return limits;
}

// The text of `batches` as the format's writers write it, undo marks after the records.
std::string writtenAgain(const std::vector<JournalBatch>& batches) {
    std::string text(kelmo::kJournalHeaderLine);
    for (const JournalBatch& batch : batches) {
        text += kelmo::JournalRecordLines(batch.id, batch.kind, batch.time, batch.records);
    }
    for (const JournalBatch& batch : batches) {
        if (batch.partlyUndone) {  // the undo batch of a partial undo is not kept: any id does
            text += kelmo::JournalUndoneLine(batch.id, "partly", 0, kelmo::UndoExtent::Part);
        }
        if (batch.undone) {
            text += kelmo::JournalUndoneLine(batch.id, batch.undoneBy, batch.undoneTime);
        }
    }
    return text;
}

// What the undo item and a history show of a batch.
bool sameSummary(const kelmo::BatchSummary& a, const kelmo::BatchSummary& b) {
    return a.id == b.id && a.kind == b.kind && a.time == b.time && a.fileCount == b.fileCount &&
           a.firstPath == b.firstPath && a.undone == b.undone && a.partlyUndone == b.partlyUndone;
}

// The newest batches read from the end, in windows and for a count that the input's size
// picks, against the whole text's. Only where no batch's records are split by another's: the
// tail reader counts on batches taking turns.
void checkTail(std::string_view text, const JournalContents& whole) {
    if (kelmo::ParseJournalPart(text, 0).interleaved) {
        return;
    }
    const auto readAt = [&](std::int64_t offset, char* into, std::size_t bytes) {
        const auto at = static_cast<std::size_t>(offset);
        FUZZ_CHECK(at <= text.size(), "a read inside the journal");
        const std::size_t n = std::min(bytes, text.size() - at);
        std::copy_n(text.data() + at, n, into);
        return n;
    };
    const auto size = static_cast<std::int64_t>(text.size());
    const std::size_t window = 1 + text.size() % 97;
    const std::size_t count = 1 + text.size() % 5;

    const JournalContents forUndo =
        kelmo::ReadJournalTail(size, readAt, kelmo::HoldsLatestUndoable, window);
    FUZZ_CHECK(forUndo.readable == whole.readable, "the same journal version decides");
    const JournalBatch* tailLatest = kelmo::LatestUndoable(forUndo);
    const JournalBatch* wholeLatest = kelmo::LatestUndoable(whole);
    FUZZ_CHECK((tailLatest == nullptr) == (wholeLatest == nullptr) &&
                   (tailLatest == nullptr || sameSummary(kelmo::SummarizeBatch(*tailLatest),
                                                         kelmo::SummarizeBatch(*wholeLatest))),
               "the batch to undo is found from the end");

    const JournalContents forHistory =
        kelmo::ReadJournalTail(size, readAt, kelmo::HoldsRecentBatches(count), window);
    const std::vector<kelmo::BatchSummary> tailHistory = kelmo::RecentBatches(forHistory, count);
    const std::vector<kelmo::BatchSummary> wholeHistory = kelmo::RecentBatches(whole, count);
    FUZZ_CHECK(std::equal(tailHistory.begin(), tailHistory.end(), wholeHistory.begin(),
                          wholeHistory.end(), sameSummary),
               "the history's batches are found from the end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const JournalContents contents = kelmo::ParseJournal(text);
    checkContents(contents, text);
    checkTail(text, contents);

    // Written again by the writers, read back the same.
    const JournalContents copied = kelmo::ParseJournal(writtenAgain(contents.batches));
    FUZZ_CHECK(copied.readable && copied.warnings.empty(), "the writer writes what reads cleanly");
    FUZZ_CHECK(sameBatches(copied.batches, contents.batches), "read, written, read back the same");

    // One more batch appended: what the reader then finds is what it finds in the input
    // followed by the new line on a line of its own, less what a trim drops.
    // An id the input does not hold, and one the format takes (at most 64 characters): the
    // input is shorter than the numbers tried, so one of them is free.
    std::string id;
    for (std::size_t n = 0; id.empty() || text.find(id) != std::string_view::npos; ++n) {
        id = "fuzz" + std::to_string(n);
    }
    const JournalRecord record{"/videos/new.avi", {1, 2}, 4096, 112, {'X', 'V'}, {'D', 'X'}};
    // An append cuts a torn last line off (its writes were never made), and starts a journal
    // left empty with the header.
    std::string expectedText(text);
    const std::size_t lastNewline = expectedText.rfind('\n');
    expectedText.resize(lastNewline == std::string::npos ? 0 : lastNewline + 1);
    if (expectedText.empty()) {
        expectedText = "# kelmo journal 1\n";
    }
    expectedText += "R\t" + id + "\tpatch\t1000\t/videos/new.avi\t1\t2\t4096\t112\t5856\t4458\n";
    const JournalContents expected = kelmo::ParseJournal(expectedText);

    // Odd-sized inputs are appended with a trim after every append, keeping one to three
    // batches and at most 512 bytes of them.
    const bool trims = size % 2 == 1;
    kelmo::JournalLimits limits = neverTrim();
    if (trims) {
        limits.maxBatches = 1 + (size / 2) % 3;
        limits.keepBytes = 512;
        limits.trimStepBytes = 1;
    }
    static const std::string path = folderFile("journal");
    ScratchFolder::write(path, std::span(data, size));
    const kelmo::Journal journal(path, limits);
    try {
        journal.append(id, BatchKind::Patch, 1000, {record});
    } catch (const kelmo::Error&) {
        FUZZ_CHECK(!expected.readable, "only a journal that cannot be read refuses an append");
        FUZZ_CHECK(ScratchFolder::read(path) == std::vector<std::uint8_t>(data, data + size),
                   "a refused append leaves the journal");
        return 0;
    }
    const JournalContents after = journal.read();
    FUZZ_CHECK(after.readable && expected.readable, "an appended batch can be read back");
    FUZZ_CHECK(!after.batches.empty() && after.batches.back().id == id &&
                   after.batches.back().records == std::vector<JournalRecord>{record},
               "the appended batch comes last");
    if (!trims) {
        FUZZ_CHECK(
            sameBatches(after.batches, expected.batches) && after.warnings == expected.warnings,
            "an append adds its own line only");
    } else {
        // A trim copies the lines of the batches it keeps, in their order, with their undo
        // marks: whole batches, each as it was.
        FUZZ_CHECK(keptInOrder(after.batches, expected.batches), "a trim keeps whole batches");
    }
    return 0;
}
