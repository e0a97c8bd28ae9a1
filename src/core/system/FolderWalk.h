#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelmo {

// One path a run looks at, in the order it is looked at.
struct WalkedPath {
    enum class Kind {
        Video,        // a path with the .avi extension (or, with WalkOptions::mp4Files, one of
                      // HasMp4Extension's): for the patcher, which refuses what is not a
                      // regular file
        NotVideo,     // any other file
        Folder,       // a folder given while folders are not entered
        Link,         // a symbolic link found inside a folder: not followed
        Unreadable,   // a folder that cannot be read (or an entry whose type cannot), `problem`
                      // says why
        NoMatch,      // a path given with wildcards (Windows: HasWildcards) that no name matches
        NameNotText,  // an entry whose name UTF-8 cannot hold (FolderEntry::Type::NameNotText):
                      // no path reaches it, `path` shows it as near as text can
    };
    std::string path;
    Kind kind = Kind::Video;
    std::string problem;  // the system's reason, for Unreadable
};

struct WalkOptions {
    // Folders given are entered: their .avi files are listed in name order, depth first.
    bool enterFolders = false;
    // Inside an entered folder, the other files are listed too (as NotAvi) and so are the
    // symbolic links (as Link), so that a report can say why each was left alone. Without
    // it only the .avi files, the folders that cannot be read and the entries whose type
    // cannot be looked up are.
    bool listOthers = false;
    // Files with the extensions of MP4 and MOV files (HasMp4Extension) are listed as Video
    // too.
    bool mp4Files = false;
};

// Lists the paths given in order, each as it is: with WalkOptions::enterFolders a folder as
// what it holds; a path with wildcards (Windows: HasWildcards) as the names that match it, in
// byte order, each as if it had been given, or as NoMatch when none does; else a path with the .avi
// extension (in any letter case) as Video, even when it names a folder, and a folder as Folder;
// anything else as NotVideo. A path given that is a link to a folder counts as the folder.
//
// Inside a folder the entries come in byte order of their names, a folder's entries in its
// place. Symbolic links there are never followed, neither to folders nor to files, so a link
// cycle cannot trap the walk and a file reached by two names is seen once. A folder that
// cannot be read, or that fails while it is read, is listed as Unreadable and the walk goes
// on after it.
//
// The walk goes in steps of bounded work, so that a caller on an event loop can spread a
// folder of any size over its slices: no step reads or sorts a whole folder.
class FolderWalk {
public:
    FolderWalk(std::vector<std::string> paths, WalkOptions options);
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // Goes on for up to `budget` steps (an entry read or a path listed), appending the paths
    // it lists to `out`. True when the walk is over.
    bool step(std::vector<WalkedPath>& out, std::size_t budget);

private:
    struct Entry;
    struct OpenFolder;
    static bool comesLater(const Entry& a, const Entry& b);
    // Whether a file named `name` is one to patch.
    bool isVideo(std::string_view name) const;
    // `isFolder` where the folder's listing has told it already.
    void listGiven(std::string path, std::optional<bool> isFolder, std::vector<WalkedPath>& out);
    void open(std::string folder, std::vector<WalkedPath>& out);
    void openPattern(std::string pattern, std::vector<WalkedPath>& out);
    std::size_t read(OpenFolder& folder, std::size_t budget, std::vector<WalkedPath>& out);

    std::vector<std::string> paths_;
    std::size_t nextPath_ = 0;
    WalkOptions options_;
    std::vector<OpenFolder> open_;  // the folders being walked, innermost last
};

// The whole walk at once.
std::vector<WalkedPath> WalkPaths(std::vector<std::string> paths, WalkOptions options);

}  // namespace kelmo
