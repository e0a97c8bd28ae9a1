#include "core/system/FolderWalk.h"

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

#include "core/system/Paths.h"

namespace kelmo {

namespace fs = std::filesystem;
using Kind = WalkedPath::Kind;

namespace {

// The program's paths are UTF-8. std::filesystem takes a plain string in the system's narrow
// encoding, which on Windows is the ANSI code page: the paths cross as UTF-8 explicitly.
fs::path toPath(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string fromPath(const fs::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

}  // namespace

// An entry of a folder kept until its turn, its name taken once; Kind::Folder is one to enter.
struct FolderWalk::Entry {
    std::string name;
    Kind kind = Kind::Video;
    std::string problem;
};

// The entries of a folder wait in a heap with the first name on top: each entry read and
// each one taken costs a few comparisons, so that no step sorts a big folder at once.
bool FolderWalk::comesLater(const Entry& a, const Entry& b) {
    return a.name > b.name;
}

struct FolderWalk::OpenFolder {
    fs::path path;
    fs::directory_iterator reading;  // at its end once every entry is read
    bool read = false;
    std::vector<Entry> entries;  // a heap ordered by comesLater
};

FolderWalk::FolderWalk(std::vector<std::string> paths, WalkOptions options)
    : paths_(std::move(paths)), options_(options) {}

FolderWalk::~FolderWalk() = default;

bool FolderWalk::isVideo(std::string_view name) const {
    return HasAviExtension(name) || (options_.mp4Files && HasMp4Extension(name));
}

bool FolderWalk::step(std::vector<WalkedPath>& out, std::size_t budget) {
    while (budget > 0) {
        if (open_.empty()) {
            if (nextPath_ == paths_.size()) {
                return true;
            }
            listGiven(std::move(paths_[nextPath_++]), out);
            --budget;
            continue;
        }
        OpenFolder& folder = open_.back();
        if (!folder.read) {
            budget -= read(folder, budget, out);
            continue;
        }
        if (folder.entries.empty()) {
            open_.pop_back();
            continue;
        }
        std::pop_heap(folder.entries.begin(), folder.entries.end(), comesLater);
        Entry entry = std::move(folder.entries.back());
        folder.entries.pop_back();
        fs::path path = folder.path / toPath(entry.name);
        --budget;
        // `folder` is not used past this point: opening the next one may move it.
        if (entry.kind == Kind::Folder) {
            open(path, out);
        } else {
            out.push_back({fromPath(path), entry.kind, std::move(entry.problem)});
        }
    }
    return open_.empty() && nextPath_ == paths_.size();
}

void FolderWalk::listGiven(std::string path, std::vector<WalkedPath>& out) {
    std::error_code ec;
    if (options_.enterFolders && fs::is_directory(toPath(path), ec)) {
        open(toPath(path), out);
    } else if (isVideo(path)) {
        // While folders are not entered, a folder named *.avi goes to the patcher too, which
        // refuses it as it refuses a device: the user named it as a file.
        out.push_back({std::move(path), Kind::Video, {}});
    } else if (fs::is_directory(toPath(path), ec)) {
        out.push_back({std::move(path), Kind::Folder, {}});
    } else {
        out.push_back({std::move(path), Kind::NotVideo, {}});
    }
}

void FolderWalk::open(const fs::path& folder, std::vector<WalkedPath>& out) {
    std::error_code ec;
    fs::directory_iterator reading(folder, ec);
    if (ec) {
        out.push_back({fromPath(folder), Kind::Unreadable, ec.message()});
        return;
    }
    open_.push_back({folder, std::move(reading), false, {}});
}

// Reads up to `budget` entries of the innermost folder into its heap. Returns the entries
// read. Only what will be listed is kept, so a folder of many other files costs one pass over
// its entries when they are not listed.
std::size_t FolderWalk::read(OpenFolder& folder, std::size_t budget, std::vector<WalkedPath>& out) {
    std::size_t used = 0;
    const fs::directory_iterator end;
    while (used < budget && folder.reading != end) {
        ++used;
        const fs::directory_entry& entry = *folder.reading;
        std::error_code statError;
        // The type comes from the folder's own listing where the file system gives it.
        const fs::file_status status = entry.symlink_status(statError);
        Kind kind = Kind::NotVideo;
        std::string name = fromPath(entry.path().filename());
        if (statError) {
            kind = Kind::Unreadable;
        } else if (fs::is_symlink(status)) {
            kind = Kind::Link;
        } else if (fs::is_directory(status)) {
            kind = Kind::Folder;
        } else if (isVideo(name)) {
            kind = Kind::Video;
        }
        // An entry whose type cannot be looked up (a folder with read but no search
        // permission, a path past PATH_MAX) may be anything, a folder of AVI files too: it is
        // always listed, so that the run names what it could not look at.
        if (kind == Kind::Folder || kind == Kind::Video || kind == Kind::Unreadable ||
            options_.listOthers) {
            folder.entries.push_back(
                {std::move(name), kind, statError ? statError.message() : std::string()});
            std::push_heap(folder.entries.begin(), folder.entries.end(), comesLater);
        }
        std::error_code ec;
        folder.reading.increment(ec);
        if (ec) {
            // What was read of it is dropped with it: the folder is reported as unread.
            out.push_back({fromPath(folder.path), Kind::Unreadable, ec.message()});
            open_.pop_back();
            return used;
        }
    }
    folder.read = folder.reading == end;
    return used;
}

std::vector<WalkedPath> WalkPaths(std::vector<std::string> paths, WalkOptions options) {
    std::vector<WalkedPath> out;
    out.reserve(paths.size());  // one each at least: no copying as the list grows
    FolderWalk walk(std::move(paths), options);
    while (!walk.step(out, std::numeric_limits<std::size_t>::max())) {
    }
    return out;
}

}  // namespace kelmo
