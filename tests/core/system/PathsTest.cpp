/*
 * Pins down how paths are split and joined, including names without a folder, the root folder and
 * a trailing slash.
 */
#include <gtest/gtest.h>

#include "core/system/Paths.h"

namespace {

TEST(Paths, FileFolderAndExtension) {
    EXPECT_EQ(kelmo::FileName("/opt/kelmo/bin/kelmo"), "kelmo");
    EXPECT_EQ(kelmo::FileName("/home/u/x.y/KELMO.exe"), "KELMO.exe");
    EXPECT_EQ(kelmo::FileName("kelmo"), "kelmo");
    EXPECT_EQ(kelmo::FolderOf("/a/b"), "/a");
    EXPECT_EQ(kelmo::FolderOf("/b"), "/");
    EXPECT_EQ(kelmo::FolderOf("b"), ".");
    EXPECT_EQ(kelmo::JoinPath("/", "x"), "/x");
    EXPECT_EQ(kelmo::JoinPath("/a/", "x"), "/a/x");
    EXPECT_EQ(kelmo::ReplaceExtension("kelmo", ".ini"), "kelmo.ini");
    // The dot in the folder "/a.b" starts no extension; only the file name's own is replaced.
    EXPECT_EQ(kelmo::ReplaceExtension("/a.b/kelmo.bin", ".ini"), "/a.b/kelmo.ini");
}

}  // namespace
