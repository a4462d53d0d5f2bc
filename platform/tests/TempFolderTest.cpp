/*
 * Checks that TempFolder::Path is the standard library's temporary directory. CreateUniqueFolder
 * must make distinct new folders directly under the given parent, named with the prefix and open
 * only to the owner (0700), and must throw IOException when the parent does not exist.
 */
#include "platform/os/TempFolder.h"

#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using Platform::Os::TempFolder;
namespace fs = std::filesystem;

TEST(TempFolder, TheTemporaryFolderIsAFolder) {
    EXPECT_TRUE(fs::is_directory(TempFolder::Path()));
    EXPECT_EQ(TempFolder::Path(), fs::temp_directory_path());
}

TEST(TempFolder, UniqueFoldersAreNewAndPrivate) {
    const auto a = TempFolder::CreateUniqueFolder(TempFolder::Path(), "qv-unique-");
    const auto b = TempFolder::CreateUniqueFolder(TempFolder::Path(), "qv-unique-");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.parent_path(), TempFolder::Path());
    // rfind from position 0 returns 0 only when the name starts with the prefix.
    EXPECT_EQ(a.filename().string().rfind("qv-unique-", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    fs::remove(a);
    fs::remove(b);
    EXPECT_THROW(TempFolder::CreateUniqueFolder("/nonexistent-qv-folder", "x-"), Platform::IOException);
}
