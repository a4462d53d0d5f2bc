/*
 * Tests a read-only file mapping against real files in the temp directory. It maps a regular file
 * and reads from it, and it refuses missing, empty, directory and FIFO paths with distinct
 * exceptions. It also keeps reading through its descriptor after the file shrinks.
 */
#include "platform/Exceptions.h"
#include "platform/os/FileMapping.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using Platform::Os::FileMapping;

namespace {
// Puts the process id in each name so separate test processes do not collide, and uses the suffix
// to tell the cases apart.
std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("qv-map-") + std::to_string(getpid()) + name))
        .string();
}
} // namespace

TEST(FileMapping, MapsARegularFileReadOnly) {
    const auto path = TempPath("a");
    std::ofstream(path, std::ios::binary) << "hello";
    FileMapping map(path);
    EXPECT_EQ(map.Size(), 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(map.Data()), 5), "hello");
    std::byte buf[8];
    // Offset 3 of a 5-byte file leaves 2 bytes, so ReadAt returns 2 even though the buffer holds
    // 8.
    EXPECT_EQ(map.ReadAt(3, buf), 2u); // short at the end of the file
    std::filesystem::remove(path);
}

TEST(FileMapping, RefusesWhatIsNotANonEmptyRegularFile) {
    EXPECT_THROW(FileMapping(TempPath("absent")), Platform::FileNotFoundException);
    const auto empty = TempPath("empty");
    std::ofstream(empty).close();
    EXPECT_THROW(FileMapping{empty}, Platform::IOException);
    std::filesystem::remove(empty);
    // The temp directory exists but is not a regular file.
    EXPECT_THROW(FileMapping(std::filesystem::temp_directory_path().string()), Platform::IOException);
    const auto fifo = TempPath("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(FileMapping{fifo}, Platform::IOException); // and the open does not block
    std::filesystem::remove(fifo);
}

TEST(FileMapping, SurvivesTruncationWhenReadThroughTheDescriptor) {
    const auto path = TempPath("trunc");
    std::ofstream(path, std::ios::binary) << std::string(8192, 'x');
    FileMapping map(path);
    // Shrinks the mapped 8192-byte file to 100 bytes, so a read at 4096 is past the new end and
    // returns 0, and CurrentSize reports 100.
    ASSERT_EQ(truncate(path.c_str(), 100), 0);
    std::byte buf[4096];
    EXPECT_EQ(map.ReadAt(4096, buf), 0u);
    EXPECT_EQ(map.CurrentSize(), 100);
    std::filesystem::remove(path);
}
