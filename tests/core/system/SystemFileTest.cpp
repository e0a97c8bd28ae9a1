#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/system/SystemFile.h"

namespace {

namespace fs = std::filesystem;
using kelmo::SystemFile;

// The descriptors this process holds.
std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

class SystemFileManyTest : public testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kelmo-many-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "folder");
        std::ofstream(dir / "plain") << "x";
    }
    void TearDown() override { fs::remove_all(dir); }

    // `count` paths: mostly files that open, and among them every few a path that does not
    // (missing, a folder opened for writing, a path through a file).
    std::vector<std::string> paths(std::size_t count) const {
        std::vector<std::string> list;
        for (std::size_t i = 0; i < count; ++i) {
            switch (i % 7) {
                case 3:
                    list.push_back((dir / ("missing-" + std::to_string(i))).string());
                    break;
                case 5:
                    list.push_back((dir / "folder").string());
                    break;
                case 6:
                    list.push_back((dir / "plain" / "x").string());
                    break;
                default: {
                    const fs::path file = dir / ("f" + std::to_string(i));
                    std::ofstream(file) << "file " << i;
                    list.push_back(file.string());
                }
            }
        }
        return list;
    }

    fs::path dir;
};

// However many paths (a few, below the count that takes a ring; more than one ring holds),
// each opens as tryOpen opens it alone: the same file, open or not, readable and writable,
// and every descriptor is given back by closeMany.
TEST_P(SystemFileManyTest, OpensAndClosesAsOneByOne) {
    const std::vector<std::string> list = paths(GetParam());
    std::vector<const std::string*> pointers;
    for (const std::string& path : list) {
        pointers.push_back(&path);
    }
    const std::size_t before = openDescriptors();
    std::vector<SystemFile> files = SystemFile::tryOpenMany(pointers, kelmo::file_open::kReadWrite);
    ASSERT_EQ(files.size(), list.size());
    std::size_t opened = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(list[i]);
        const SystemFile alone = SystemFile::tryOpen(list[i], kelmo::file_open::kReadWrite);
        ASSERT_EQ(files[i].isOpen(), alone.isOpen());
        if (!files[i].isOpen()) {
            continue;
        }
        ++opened;
        EXPECT_EQ(files[i].path(), list[i]);
        struct stat st {};
        ASSERT_EQ(::stat(list[i].c_str(), &st), 0);
        EXPECT_EQ(files[i].status().identity, st.st_ino);
        char text[16] = {};
        const std::size_t read = files[i].readAt(0, text, sizeof text);
        EXPECT_EQ(std::string(text, read), "file " + std::to_string(i));
        files[i].writeAt(0, "F", 1);
    }
    EXPECT_GT(opened, list.size() / 2);
    EXPECT_EQ(openDescriptors(), before + opened);

    for (const auto& failure : SystemFile::closeMany(files)) {
        EXPECT_FALSE(failure) << failure->what();
    }
    EXPECT_EQ(openDescriptors(), before);
    for (const SystemFile& file : files) {
        EXPECT_FALSE(file.isOpen());
    }
    std::ifstream written(list[0]);
    std::string text;
    std::getline(written, text);
    EXPECT_EQ(text, "File 0");
}

INSTANTIATE_TEST_SUITE_P(Counts, SystemFileManyTest, testing::Values(5, 40, 600));

}  // namespace
