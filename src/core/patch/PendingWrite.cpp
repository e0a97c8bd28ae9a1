#include "core/patch/PendingWrite.h"

#include <string_view>
#include <utility>

#include "core/Errors.h"
#include "core/i18n/TranslatableText.h"
#include "core/system/Paths.h"

namespace kelmo {
namespace {

// What a failed write left in the file, said under the error.
constexpr TranslatableText kFileUnchanged{N_("The file has not been changed.")};
constexpr TranslatableText kFilePartlyChanged{N_("Only part of the file has been changed.")};
constexpr TranslatableText kFileFullyChanged{N_("The new codes have been written to the file.")};
constexpr TranslatableText kFileStateUnknown{N_("The state of the file cannot be checked.")};

}  // namespace

PendingWrite::PendingWrite(SystemFile file, const FileStatus& status, std::int64_t offset,
                           std::vector<std::uint8_t> before, std::vector<std::uint8_t> after)
    : file_(std::move(file)),
      status_(status),
      offset_(offset),
      before_(std::move(before)),
      after_(std::move(after)) {}

std::vector<JournalRecord> PendingWrite::journalRecords(const std::string& absolutePath) const {
    std::vector<JournalRecord> records;
    std::size_t i = 0;
    while (i < after_.size()) {
        if (after_[i] == before_[i]) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < after_.size() && after_[end] != before_[end]) {
            ++end;
        }
        JournalRecord record;
        record.path = absolutePath;
        record.device = status_.device;
        record.inode = status_.identity;
        record.size = status_.size;
        record.offset = offset_ + static_cast<std::int64_t>(i);
        record.oldBytes.assign(before_.begin() + static_cast<std::ptrdiff_t>(i),
                               before_.begin() + static_cast<std::ptrdiff_t>(end));
        record.newBytes.assign(after_.begin() + static_cast<std::ptrdiff_t>(i),
                               after_.begin() + static_cast<std::ptrdiff_t>(end));
        records.push_back(std::move(record));
        i = end;
    }
    return records;
}

void PendingWrite::apply() const {
    // The bytes were worked out from the file at the size it had then. Cut short or grown
    // since (by another program), it no longer holds that header where it was read: the old
    // bytes written now would bring a truncated file back to its old length, filled with
    // zeros. Asked of the same open file, so a file renamed in its place does not count.
    if (file_.size() != status_.size) {
        throw FileError(FileError::kChangedDuringRun, file_.path());
    }
    try {
        file_.writeAt(offset_, after_.data(), after_.size());
    } catch (FileError& failure) {
        const TranslatableText* state = &kFileStateUnknown;
        try {
            std::vector<std::uint8_t> now(after_.size());
            if (file_.readAt(offset_, now.data(), now.size()) == now.size()) {
                state = now == before_  ? &kFileUnchanged
                        : now == after_ ? &kFileFullyChanged
                                        : &kFilePartlyChanged;
            }
        } catch (const FileError&) {
        }
        failure.appendDetail(std::string(*state));
        throw;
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
