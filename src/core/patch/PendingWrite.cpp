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

// What a failed write left in the runs of the span at `offset`, read back.
const TranslatableText& writtenState(const SystemFile& file, std::int64_t offset,
                                     const std::vector<std::uint8_t>& before,
                                     const std::vector<std::uint8_t>& after) {
    try {
        std::vector<std::uint8_t> now(after.size());
        if (file.readAt(offset, now.data(), now.size()) != now.size()) {
            return kFileStateUnknown;
        }
        bool old = true;
        bool changed = true;
        forEachRun(before, after, [&](std::size_t begin, std::size_t end) {
            const auto from = static_cast<std::ptrdiff_t>(begin);
            const auto to = static_cast<std::ptrdiff_t>(end);
            old = old && std::equal(now.begin() + from, now.begin() + to, before.begin() + from);
            changed =
                changed && std::equal(now.begin() + from, now.begin() + to, after.begin() + from);
        });
        return old ? kFileUnchanged : changed ? kFileFullyChanged : kFilePartlyChanged;
    } catch (const FileError&) {
        return kFileStateUnknown;
    }
}

}  // namespace

PendingWrite::PendingWrite(SystemFile file, const FileStatus& status, std::int64_t offset,
                           std::vector<std::uint8_t> before, std::vector<std::uint8_t> after,
                           std::vector<ByteRange> fields)
    : file_(std::move(file)),
      status_(status),
      offset_(offset),
      before_(std::move(before)),
      after_(std::move(after)),
      fields_(std::move(fields)) {}

std::vector<JournalRecord> PendingWrite::journalRecords(const std::string& absolutePath) const {
    std::vector<JournalRecord> records;
    forEachRun(before_, after_, [&](std::size_t begin, std::size_t end) {
        JournalRecord record;
        record.path = absolutePath;
        record.identity = status_.identity;
        record.size = status_.size;
        record.offset = offset_ + static_cast<std::int64_t>(begin);
        record.oldBytes.assign(before_.begin() + static_cast<std::ptrdiff_t>(begin),
                               before_.begin() + static_cast<std::ptrdiff_t>(end));
        record.newBytes.assign(after_.begin() + static_cast<std::ptrdiff_t>(begin),
                               after_.begin() + static_cast<std::ptrdiff_t>(end));
        records.push_back(std::move(record));
    });
    return records;
}

void PendingWrite::apply() {
    std::vector<PendingWrite*> one{this};
    ApplyAll(one, [](PendingWrite&, const FileError& failure) { throw failure; });
}

std::vector<FileTransfer> PendingWrite::checks() {
    // Two bytes from the last one the file had: one comes back while its size is the same.
    check_.assign(before_.size() + 2, 0);
    std::vector<FileTransfer> reads(2);
    reads[0].file = reads[1].file = &file_;
    reads[0].offset = offset_;
    reads[0].data = check_.data();
    reads[0].size = before_.size();
    reads[1].offset = status_.size - 1;
    reads[1].data = check_.data() + before_.size();
    reads[1].size = 2;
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
    if (made[0].done != before_.size() || made[1].done != 1) {
        throw FileError(FileError::kChangedDuringRun, file_.path());
    }
    // The fields as the file holds them now, not as they were when the change was worked
    // out: the journal's sync lies between the two, and another program may have relabelled
    // the file meanwhile. Its labels are then not overwritten from the old copy.
    for (const ByteRange& field : fields_) {
        const auto from = static_cast<std::ptrdiff_t>(field.offset - offset_);
        if (!std::equal(check_.begin() + from, check_.begin() + from + field.size,
                        before_.begin() + from)) {
            throw FileError(FileError::kFieldsChangedDuringRun, file_.path());
        }
    }
}

std::vector<FileTransfer> PendingWrite::runWrites() {
    std::vector<FileTransfer> writes;
    forEachRun(before_, after_, [&](std::size_t begin, std::size_t end) {
        FileTransfer& write = writes.emplace_back();
        write.file = &file_;
        write.offset = offset_ + static_cast<std::int64_t>(begin);
        write.data = after_.data() + begin;
        write.size = end - begin;
        write.write = true;
    });
    return writes;
}

void PendingWrite::ApplyAll(const std::vector<PendingWrite*>& writes, const OnFailure& failed) {
    std::vector<FileTransfer> checks;
    checks.reserve(2 * writes.size());
    for (PendingWrite* write : writes) {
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
            writes[i]->verify(std::span(checks).subspan(2 * i, 2));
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
                failure.appendDetail(std::string(
                    writtenState(write.file_, write.offset_, write.before_, write.after_)));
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
