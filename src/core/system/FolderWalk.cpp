#include "core/system/FolderWalk.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include "core/system/FolderReader.h"
#include "core/system/Paths.h"

namespace kelmo {

using Kind = WalkedPath::Kind;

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

// A folder being walked, or the folder of a path with wildcards, whose matches are listed as
// if each had been given (`pattern` is that path, `prefix` what comes before its last part).
struct FolderWalk::OpenFolder {
    std::string path;
    FolderReader reader;
    bool read = false;
    std::vector<Entry> entries;  // a heap ordered by comesLater
    std::string pattern;
    std::string prefix;
    bool matched = false;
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
            std::string path = std::move(paths_[nextPath_++]);
            if (HasWildcards(path)) {
                openPattern(std::move(path), out);
            } else {
                listGiven(std::move(path), std::nullopt, out);
            }
            --budget;
            continue;
        }
        OpenFolder& folder = open_.back();
        if (!folder.read) {
            budget -= read(folder, budget, out);
            continue;
        }
        if (folder.entries.empty()) {
            if (!folder.pattern.empty() && !folder.matched) {
                out.push_back({std::move(folder.pattern), Kind::NoMatch, {}});
            }
            open_.pop_back();
            continue;
        }
        std::pop_heap(folder.entries.begin(), folder.entries.end(), comesLater);
        Entry entry = std::move(folder.entries.back());
        folder.entries.pop_back();
        --budget;
        if (!folder.pattern.empty()) {
            folder.matched = true;
            std::string path = folder.prefix + entry.name;
            // `folder` is not used past this point: opening the next one may move it.
            if (entry.kind == Kind::NameNotText || entry.kind == Kind::Unreadable) {
                out.push_back({std::move(path), entry.kind, std::move(entry.problem)});
            } else if (entry.kind == Kind::Link) {
                // Named by the user, through a wildcard: followed, as a link given is.
                listGiven(std::move(path), std::nullopt, out);
            } else {
                listGiven(std::move(path), entry.kind == Kind::Folder, out);
            }
            continue;
        }
        std::string path = JoinPath(folder.path, entry.name);
        // `folder` is not used past this point: opening the next one may move it.
        if (entry.kind == Kind::Folder) {
            open(std::move(path), out);
        } else {
            out.push_back({std::move(path), entry.kind, std::move(entry.problem)});
        }
    }
    return open_.empty() && nextPath_ == paths_.size();
}

void FolderWalk::listGiven(std::string path, std::optional<bool> isFolder,
                           std::vector<WalkedPath>& out) {
    const auto folder = [&] {
        if (!isFolder) {
            isFolder = IsFolderPath(path);
        }
        return *isFolder;
    };
    if (options_.enterFolders && folder()) {
        open(std::move(path), out);
    } else if (isVideo(path)) {
        // While folders are not entered, a folder named *.avi goes to the patcher too, which
        // refuses it as it refuses a device: the user named it as a file.
        out.push_back({std::move(path), Kind::Video, {}});
    } else if (folder()) {
        out.push_back({std::move(path), Kind::Folder, {}});
    } else {
        out.push_back({std::move(path), Kind::NotVideo, {}});
    }
}

void FolderWalk::open(std::string folder, std::vector<WalkedPath>& out) {
    FolderReader reader;
    std::string problem;
    if (!reader.open(folder, {}, problem)) {
        out.push_back({std::move(folder), Kind::Unreadable, std::move(problem)});
        return;
    }
    open_.push_back({std::move(folder), std::move(reader), false, {}, {}, {}, false});
}

// The matches keep the folder part as the user wrote it ("clips\*.avi" lists "clips\a.avi"),
// as the expansion of a Windows console program's arguments does.
void FolderWalk::openPattern(std::string pattern, std::vector<WalkedPath>& out) {
    const std::string_view name = FileName(pattern);
    std::string prefix = pattern.substr(0, pattern.size() - name.size());
    FolderReader reader;
    std::string problem;
    if (!reader.open(prefix.empty() ? std::string(".") : prefix, name, problem)) {
        // A folder part that is not there matches nothing either; any other failure is told.
        if (errno == ENOENT) {
            out.push_back({std::move(pattern), Kind::NoMatch, {}});
        } else {
            out.push_back({std::move(pattern), Kind::Unreadable, std::move(problem)});
        }
        return;
    }
    open_.push_back(
        {{}, std::move(reader), false, {}, std::move(pattern), std::move(prefix), false});
}

// Reads up to `budget` entries of the innermost folder into its heap. Returns the entries
// read. Only what will be listed is kept, so a folder of many other files costs one pass over
// its entries when they are not listed.
std::size_t FolderWalk::read(OpenFolder& folder, std::size_t budget, std::vector<WalkedPath>& out) {
    std::size_t used = 0;
    FolderEntry found;
    std::string problem;
    while (used < budget) {
        if (!folder.reader.next(found, problem)) {
            if (!problem.empty()) {
                // What was read of it is dropped with it: the folder is reported as unread.
                out.push_back(
                    {!folder.pattern.empty() ? std::move(folder.pattern) : std::move(folder.path),
                     Kind::Unreadable, std::move(problem)});
                open_.pop_back();
                return used;
            }
            folder.read = true;
            return used;
        }
        ++used;
        Kind kind = Kind::NotVideo;
        switch (found.type) {
            case FolderEntry::Type::Unknown:
                kind = Kind::Unreadable;
                break;
            case FolderEntry::Type::NameNotText:
                kind = Kind::NameNotText;
                break;
            case FolderEntry::Type::Link:
                kind = Kind::Link;
                break;
            case FolderEntry::Type::Folder:
                kind = Kind::Folder;
                break;
            case FolderEntry::Type::File:
                kind = isVideo(found.name) ? Kind::Video : Kind::NotVideo;
                break;
        }
        // An entry whose type cannot be looked up (a folder with read but no search
        // permission, a path past PATH_MAX) may be anything, a folder of AVI files too: it is
        // always listed, so that the run names what it could not look at; so is one no path
        // can name. A wildcard's matches are all listed, as the paths given are.
        if ((kind == Kind::NotVideo || kind == Kind::Link) && !options_.listOthers &&
            folder.pattern.empty()) {
            continue;
        }
        folder.entries.push_back({std::move(found.name), kind, std::move(found.problem)});
        std::push_heap(folder.entries.begin(), folder.entries.end(), comesLater);
    }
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
