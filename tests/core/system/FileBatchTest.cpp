#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/system/FileBatch.h"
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

class FileBatchTest : public testing::TestWithParam<std::size_t> {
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

// However many paths (a few, below the count that takes a ring; more than one lot of them),
// each opens as tryOpen opens it alone, in the order of the paths: the same file, open or
// not, readable and writable, and every descriptor is given back by closeMany (the ring's when
// its thread ends). What is learnt of a file in the same go, its status and its first bytes,
// is what status() and readAt give.
TEST_P(FileBatchTest, OpensAndClosesAsOneByOne) {
    const std::vector<std::string> list = paths(GetParam());
    std::vector<const std::string*> pointers;
    for (const std::string& path : list) {
        pointers.push_back(&path);
    }
    constexpr std::size_t kHead = 4;
    const std::size_t before = openDescriptors();
    std::vector<SystemFile> files;
    // On a thread of its own, whose ring goes with it.
    std::thread([&] {
        std::size_t next = 0;
        kelmo::FileBatch::tryOpenMany(
            pointers, kelmo::file_open::kReadWrite, kHead,
            [&](std::size_t i, kelmo::OpenedFile opened) {
                ASSERT_EQ(i, next++);  // in the order of the paths
                SCOPED_TRACE(list[i]);
                const SystemFile& file = opened.file;
                const SystemFile alone = SystemFile::tryOpen(list[i], kelmo::file_open::kReadWrite);
                ASSERT_EQ(file.isOpen(), alone.isOpen());
                if (!file.isOpen()) {
                    return;
                }
                EXPECT_EQ(file.path(), list[i]);
                const kelmo::FileStatus status = file.status();
                struct stat st {};
                ASSERT_EQ(::stat(list[i].c_str(), &st), 0);
                EXPECT_EQ(status.identity.number, st.st_ino);
                if (opened.status) {
                    EXPECT_EQ(opened.status->type, status.type);
                    EXPECT_EQ(opened.status->size, status.size);
                    EXPECT_EQ(opened.status->identity, status.identity);
                    EXPECT_EQ(opened.status->writable, status.writable);
                    EXPECT_EQ(opened.status->privateToUser, status.privateToUser);
                    EXPECT_EQ(opened.status->permissions, status.permissions);
                }
                char text[16] = {};
                const std::size_t read = file.readAt(0, text, sizeof text);
                EXPECT_EQ(std::string(text, read), "file " + std::to_string(i));
                if (opened.head) {
                    EXPECT_EQ(std::string(opened.head->begin(), opened.head->end()),
                              std::string(text, kHead));
                }
                file.writeAt(0, "F", 1);
                files.push_back(std::move(opened.file));
            });
        EXPECT_EQ(next, list.size());
        EXPECT_GT(files.size(), list.size() / 2);
        // Besides the files, at most the ring the thread keeps for its calls in one go.
        const std::size_t ring = openDescriptors() - before - files.size();
        EXPECT_LE(ring, 1U);

        for (const auto& failure : kelmo::FileBatch::closeMany(files)) {
            EXPECT_FALSE(failure) << failure->what();
        }
        EXPECT_EQ(openDescriptors(), before + ring);
        for (const SystemFile& file : files) {
            EXPECT_FALSE(file.isOpen());
        }
    }).join();
    EXPECT_EQ(openDescriptors(), before);
    std::ifstream written(list[0]);
    std::string text;
    std::getline(written, text);
    EXPECT_EQ(text, "File 0");
}

INSTANTIATE_TEST_SUITE_P(Counts, FileBatchTest, testing::Values(5, 40, 600));

}  // namespace
