/*
 * Walks a folder with a std::filesystem iterator that stays one entry ahead: open() leaves it on
 * the first entry, and next() copies out the current one, then moves on.
 */
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/system/FolderReader.h"

namespace kelmo {

namespace fs = std::filesystem;

struct FolderReader::State {
    fs::directory_iterator reading;  // at its end once every entry is read
};

FolderReader::FolderReader() = default;
FolderReader::~FolderReader() = default;
FolderReader::FolderReader(FolderReader&&) noexcept = default;
FolderReader& FolderReader::operator=(FolderReader&&) noexcept = default;

bool FolderReader::open(const std::string& folder, std::string_view, std::string& problem) {
    std::error_code ec;
    fs::directory_iterator reading(folder, ec);
    if (ec) {
        problem = ec.message();
        errno = ec.value();
        return false;
    }
    // Replaced only after the folder has opened, so a failed open() keeps the earlier state.
    state_ = std::make_unique<State>(State{std::move(reading)});
    return true;
}

bool FolderReader::next(FolderEntry& entry, std::string& problem) {
    const fs::directory_iterator end;
    // `problem` stays untouched here, which lets a caller tell the end from a failure.
    if (!state_ || state_->reading == end) {
        return false;
    }
    const fs::directory_entry& found = *state_->reading;
    std::error_code statError;
    // The type comes from the folder's own listing where the file system gives it.
    const fs::file_status status = found.symlink_status(statError);
    entry.name = found.path().filename().native();
    entry.problem.clear();
    // Tested first: a failed lookup is neither link nor folder and would otherwise pass as File.
    if (statError) {
        entry.type = FolderEntry::Type::Unknown;
        entry.problem = statError.message();
    } else if (fs::is_symlink(status)) {
        entry.type = FolderEntry::Type::Link;
    } else if (fs::is_directory(status)) {
        entry.type = FolderEntry::Type::Folder;
    } else {
        entry.type = FolderEntry::Type::File;
    }
    std::error_code ec;
    // `found` refers into the iterator, so this must follow the copying above. On failure the
    // entry just filled is not given, and later calls return false.
    state_->reading.increment(ec);
    if (ec) {
        problem = ec.message();
        state_.reset();
        return false;
    }
    return true;
}

bool IsFolderPath(const std::string& path) {
    std::error_code ec;
    // Follows links, unlike symlink_status() in next().
    return fs::is_directory(path, ec);
}

bool HasWildcards(std::string_view) {
    return false;
}

}  // namespace kelmo
