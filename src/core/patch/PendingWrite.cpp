#include "core/patch/PendingWrite.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/Errors.h"
#include "core/i18n/TranslatableText.h"
#include "core/system/FileBatch.h"
#include "core/system/Paths.h"

namespace kelmo {
namespace {

// What a failed write left in the file, said under the error.
constexpr TranslatableText kFileUnchanged{N_("The file has not been changed.")};
constexpr TranslatableText kFilePartlyChanged{N_("Only part of the file has been changed.")};
constexpr TranslatableText kFileFullyChanged{N_("The new codes have been written to the file.")};
constexpr TranslatableText kFileStateUnknown{N_("The state of the file cannot be checked.")};

// Calls `run(begin, end)` for each run [begin, end) of span indexes where `before` and `after`
// differ.
template <typename Run>
void forEachRun(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after,
                const Run& run) {
    std::size_t i = 0;
    while (i < after.size()) {
        if (after[i] == before[i]) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < after.size() && after[end] != before[end]) {
            ++end;
        }
        run(i, end);
        i = end;
    }
}

// What a failed write left in the runs of `spans`, read back.
const TranslatableText& writtenState(const SystemFile& file, const std::vector<SpanChange>& spans) {
    try {
        bool old = true;
        bool changed = true;
        for (const SpanChange& span : spans) {
            std::vector<std::uint8_t> now(span.after.size());
            if (file.readAt(span.offset, now.data(), now.size()) != now.size()) {
                return kFileStateUnknown;
            }
            forEachRun(span.before, span.after, [&](std::size_t begin, std::size_t end) {
                const auto from = static_cast<std::ptrdiff_t>(begin);
                const auto to = static_cast<std::ptrdiff_t>(end);
                old = old &&
                      std::equal(now.begin() + from, now.begin() + to, span.before.begin() + from);
                changed = changed && std::equal(now.begin() + from, now.begin() + to,
                                                span.after.begin() + from);
            });
        }
        return old ? kFileUnchanged : changed ? kFileFullyChanged : kFilePartlyChanged;
    } catch (const FileError&) {
        return kFileStateUnknown;
    }
}

// Fields closer than this share a span: one read of a few hundred bytes costs what a read of
// four does, while a read spanning a movie's sample tables could cost megabytes.
constexpr std::int64_t kSpanGap = 4096;

}  // namespace

std::vector<ByteRange> SpansOf(std::vector<ByteRange> fields) {
    std::sort(fields.begin(), fields.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
    std::vector<ByteRange> spans;
    for (const ByteRange& field : fields) {
        if (!spans.empty() && field.offset - spans.back().end() <= kSpanGap) {
            spans.back().size = std::max(spans.back().end(), field.end()) - spans.back().offset;
        } else {
            spans.push_back(field);
        }
    }
    return spans;
}

PendingWrite::PendingWrite(SystemFile file, const FileStatus& status, std::vector<SpanChange> spans,
                           std::vector<ByteRange> fields)
    : file_(std::move(file)),
      status_(status),
      spans_(std::move(spans)),
      fields_(std::move(fields)) {}

PendingWrite::PendingWrite(SystemFile file, const FileStatus& status, std::int64_t offset,
                           std::vector<std::uint8_t> before, std::vector<std::uint8_t> after,
                           std::vector<ByteRange> fields)
    : PendingWrite(std::move(file), status,
                   std::vector<SpanChange>{{offset, std::move(before), std::move(after)}},
                   std::move(fields)) {}

std::vector<JournalRecord> PendingWrite::journalRecords(const std::string& absolutePath) const {
    std::vector<JournalRecord> records;
    for (const SpanChange& span : spans_) {
        forEachRun(span.before, span.after, [&](std::size_t begin, std::size_t end) {
            JournalRecord record;
            record.path = absolutePath;
            record.identity = status_.identity;
            record.size = status_.size;
            record.offset = span.offset + static_cast<std::int64_t>(begin);
            record.oldBytes.assign(span.before.begin() + static_cast<std::ptrdiff_t>(begin),
                                   span.before.begin() + static_cast<std::ptrdiff_t>(end));
            record.newBytes.assign(span.after.begin() + static_cast<std::ptrdiff_t>(begin),
                                   span.after.begin() + static_cast<std::ptrdiff_t>(end));
            records.push_back(std::move(record));
        });
    }
    return records;
}

void PendingWrite::apply() {
    std::vector<PendingWrite*> one{this};
    ApplyAll(one, [](PendingWrite&, const FileError& failure) { throw failure; });
}

std::vector<FileTransfer> PendingWrite::checks() {
    std::size_t total = 0;
    for (const SpanChange& span : spans_) {
        total += span.before.size();
    }
    // Two bytes from the last one the file had: one comes back while its size is the same.
    check_.assign(total + 2, 0);
    std::vector<FileTransfer> reads(checkCount());
    std::size_t at = 0;
    for (std::size_t i = 0; i < spans_.size(); ++i) {
        reads[i].file = &file_;
        reads[i].offset = spans_[i].offset;
        reads[i].data = check_.data() + at;
        reads[i].size = spans_[i].before.size();
        at += spans_[i].before.size();
    }
    FileTransfer& probe = reads.back();
    probe.file = &file_;
    probe.offset = status_.size - 1;
    probe.data = check_.data() + at;
    probe.size = 2;
    return reads;
}

void PendingWrite::verify(std::span<const FileTransfer> made) const {
    for (const FileTransfer& transfer : made) {
        if (transfer.failure) {
            throw *transfer.failure;
        }
    }
    // The bytes were worked out from the file at the size it had then. Cut short or grown
    // since (by another program), it no longer holds that header where it was read, and an
    // undo would not find the size its records name. Asked of the same open file, so a file
    // renamed in its place does not count.
    bool whole = made.back().done == 1;
    for (std::size_t i = 0; i < spans_.size(); ++i) {
        whole = whole && made[i].done == spans_[i].before.size();
    }
    if (!whole) {
        throw FileError(FileError::kChangedDuringRun, file_.path());
    }
    // The fields as the file holds them now, not as they were when the change was worked
    // out: the journal's sync lies between the two, and another program may have relabelled
    // the file meanwhile. Its labels are then not overwritten from the old copy.
    std::size_t at = 0;
    for (const SpanChange& span : spans_) {
        const std::uint8_t* now = check_.data() + at;
        for (const ByteRange& field : fields_) {
            if (field.offset < span.offset || field.end() > span.offset + std::ssize(span.before)) {
                continue;
            }
            const auto from = static_cast<std::ptrdiff_t>(field.offset - span.offset);
            if (!std::equal(now + from, now + from + field.size, span.before.begin() + from)) {
                throw FileError(FileError::kFieldsChangedDuringRun, file_.path());
            }
        }
        at += span.before.size();
    }
}

std::vector<FileTransfer> PendingWrite::runWrites() {
    std::vector<FileTransfer> writes;
    for (SpanChange& span : spans_) {
        forEachRun(span.before, span.after, [&](std::size_t begin, std::size_t end) {
            FileTransfer& write = writes.emplace_back();
            write.file = &file_;
            write.offset = span.offset + static_cast<std::int64_t>(begin);
            write.data = span.after.data() + begin;
            write.size = end - begin;
            write.write = true;
        });
    }
    return writes;
}

void PendingWrite::ApplyAll(const std::vector<PendingWrite*>& writes, const OnFailure& failed) {
    std::vector<FileTransfer> checks;
    std::vector<std::size_t> firstCheck;  // of each write
    checks.reserve(2 * writes.size());
    for (PendingWrite* write : writes) {
        firstCheck.push_back(checks.size());
        for (FileTransfer& check : write->checks()) {
            checks.push_back(check);
        }
    }
    FileBatch::transferMany(checks);
    // The runs of the writes whose checks passed, each write's runs one after the other.
    std::vector<FileTransfer> runs;
    std::vector<std::pair<PendingWrite*, std::size_t>> owners;  // a write, and its first run
    for (std::size_t i = 0; i < writes.size(); ++i) {
        try {
            writes[i]->verify(std::span(checks).subspan(firstCheck[i], writes[i]->checkCount()));
        } catch (const FileError& failure) {
            failed(*writes[i], failure);
            continue;
        }
        owners.emplace_back(writes[i], runs.size());
        for (FileTransfer& run : writes[i]->runWrites()) {
            runs.push_back(run);
        }
    }
    FileBatch::transferMany(runs);
    for (std::size_t k = 0; k < owners.size(); ++k) {
        const std::size_t end = k + 1 < owners.size() ? owners[k + 1].second : runs.size();
        PendingWrite& write = *owners[k].first;
        for (std::size_t r = owners[k].second; r < end; ++r) {
            if (runs[r].failure) {
                FileError failure = *runs[r].failure;
                failure.appendDetail(std::string(writtenState(write.file_, write.spans_)));
                failed(write, failure);
                break;
            }
        }
    }
}

void PendingWrite::close() {
    try {
        file_.close();
    } catch (FileError& failure) {
        throw closeFailed(std::move(failure));
    }
}

FileError PendingWrite::closeFailed(FileError failure) {
    failure.appendDetail(std::string(kFileStateUnknown));
    return failure;
}

}  // namespace kelmo
