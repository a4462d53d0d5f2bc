/*
 * Exercises the read-only shared memory view against objects made by SharedMemoryWriter, either in
 * this process or in a forked child. Names map to POSIX object names by dropping an exact leading
 * Local or Global prefix and adding a slash. The other tests open objects under unique names and
 * check the mapped size and contents, the mapping's permissions and the refusal of objects others
 * may write or another user owns. They also cover FIFOs and symbolic links, close-on-exec
 * descriptors, descriptor reads after a shrink, and detecting a removed name or a dead producer.
 */
#include "platform/os/SharedMemory.h"
#include "platform/Exceptions.h"
#include "platform/os/SharedMemoryWriter.h"

#include "tests/support/ChildWait.h"
#include "tests/support/SharedMemoryNames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using Platform::Os::SharedMemory;
using Platform::Os::SharedMemoryWriter;
using Quorvane::TestSupport::LeftoverShmObjects;
using Quorvane::TestSupport::UniqueShmName;

namespace {

// Every test here must unlink what it creates; TearDown fails the test whenever LeftoverShmObjects
// returns anything.
class SharedMemoryTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_THAT(LeftoverShmObjects(), ::testing::IsEmpty()); }
};

// The object's entry under /dev/shm, used to place a FIFO, a plain file or a symbolic link under
// an object name without the writer; for example "Plain" gives "/dev/shm/Plain".
std::string ObjectPath(const std::string& name) {
    return "/dev/shm" + SharedMemory::ObjectNameOf(name);
}

// The permissions column of /proc/self/maps for the mapping that starts at `address`.
std::string MappingPermissions(const void* address) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto start = reinterpret_cast<std::uintptr_t>(address);
    // Each line begins "from-to perms" with hex addresses; only the start is parsed as a number
    // and compared, and the end is read as text and dropped.
    while (std::getline(maps, line)) {
        std::istringstream in(line);
        std::uintptr_t from = 0;
        char dash = 0;
        in >> std::hex >> from >> dash;
        std::string to, perms;
        in >> to >> perms;
        if (from == start)
            return perms;
    }
    // Also returned for a pointer into the middle of a mapping, since only exact start addresses
    // match.
    return "not mapped";
}

} // namespace

TEST(SharedMemoryNames, MapWindowsNamesToPosixObjects) {
    struct Case {
        const char* Name;
        const char* Object;
    };
    // Only a prefix with exactly this case is removed, and only once at the front; later
    // backslashes and spaces stay in the object name.
    for (const Case& c :
         {Case{"Local\\IRSDKMemMapFileName", "/IRSDKMemMapFileName"},
          Case{"Global\\IRSDKDataValidEvent", "/IRSDKDataValidEvent"}, Case{"Plain", "/Plain"},
          Case{"Local\\with space\\and backslash", "/with space\\and backslash"},
          Case{"local\\X", "/local\\X"}}) // the prefix is matched exactly
        EXPECT_EQ(SharedMemory::ObjectNameOf(c.Name), c.Object) << c.Name;
}

TEST(SharedMemoryNames, RefuseNamesThatCannotBeObjects) {
    // Refused: empty, a prefix with nothing after it, a slash in the rest, a rest of 256
    // characters, and an embedded NUL, kept by the nine-byte length.
    for (const std::string& bad :
         {std::string(""), std::string("Local\\"), std::string("Local\\a/b"), std::string("/"),
          std::string("Local\\") + std::string(256, 'x'), std::string("Local\\a\0b", 9)})
        EXPECT_THROW(SharedMemory::ObjectNameOf(bad), Platform::ArgumentException) << bad;
    // 255 characters plus the leading slash make 256, the longest name accepted; one character
    // more is refused above.
    EXPECT_EQ(SharedMemory::ObjectNameOf("Local\\" + std::string(255, 'x')).size(), 256u);
}

TEST_F(SharedMemoryTest, MapsTheWholeObjectReadOnly) {
    const std::string name = UniqueShmName("map");
    SharedMemoryWriter writer(name, 5000);
    const char text[] = "telemetry";
    // Offset 4990 plus 9 bytes ends at 4999, the last byte of the 5000-byte object, so the
    // reader's default must map the whole object to see it.
    writer.Write(4990, std::as_bytes(std::span(text, 9)));

    SharedMemory memory(name);
    EXPECT_EQ(memory.Size(), 5000);
    EXPECT_EQ(memory.Name(), name);
    EXPECT_EQ(std::memcmp(memory.Data() + 4990, text, 9), 0);
    // The reader sees later writes: it maps the same object, not a copy.
    writer.Data()[0] = std::byte{42};
    EXPECT_EQ(memory.Data()[0], std::byte{42});
    // And the view is read-only and shared.
    EXPECT_EQ(MappingPermissions(memory.Data()), "r--s");
    // The writer's view is read-write and shared, while the reader's, checked above, has no write
    // bit.
    EXPECT_EQ(MappingPermissions(writer.Data()), "rw-s");
}

TEST_F(SharedMemoryTest, MapsAtMostTheRequestedPrefix) {
    const std::string name = UniqueShmName("prefix");
    SharedMemoryWriter writer(name, 4096 * 3);
    // The second argument caps the mapped length: 8 maps 8 bytes, 1 MiB is clamped to the object's
    // 12288 bytes, and 0 maps nothing.
    EXPECT_EQ(SharedMemory(name, 8).Size(), 8);
    EXPECT_EQ(SharedMemory(name, 1 << 20).Size(), 4096 * 3); // never past the object's end
    EXPECT_EQ(SharedMemory(name, 0).Size(), 0);
}

TEST_F(SharedMemoryTest, AnEmptyObjectOpensWithNothingMapped) {
    const std::string name = UniqueShmName("empty");
    SharedMemoryWriter writer(name, 0);
    SharedMemory memory(name);
    EXPECT_EQ(memory.Size(), 0);
    // With zero bytes nothing is mapped and Data is null, so callers must check Size before
    // touching the data.
    EXPECT_EQ(memory.Data(), nullptr);
}

TEST_F(SharedMemoryTest, AnAbsentObjectIsFileNotFound) {
    const std::string name = UniqueShmName("absent");
    try {
        SharedMemory memory(name);
        FAIL() << "opened an absent object";
    } catch (const Platform::FileNotFoundException& e) {
        // The message names both the name given and the object name it mapped to.
        EXPECT_EQ(std::string(e.what()), "Could not find the shared memory '" + name + "' (" +
                                             SharedMemory::ObjectNameOf(name) + ").");
    }
    // Also once a producer removed the name, while it still has it mapped.
    SharedMemoryWriter writer(name, 64);
    // Remove unlinks the name while the writer keeps its mapping; opening by name must still fail
    // because the name is gone.
    writer.Remove();
    EXPECT_THROW(SharedMemory{name}, Platform::FileNotFoundException);
}

TEST_F(SharedMemoryTest, RefusesObjectsOthersMayWriteOrThatBelongToAnotherUser) {
    const std::string name = UniqueShmName("trust");
    SharedMemoryWriter writer(name, 64);
    const std::string what = "shared memory '" + name + "' (" + SharedMemory::ObjectNameOf(name) + ")";

    // Written by the group or by everybody: either is a foreign write. Read by them is our own business.
    struct Case {
        mode_t Mode;
        bool Refused;
    };
    // A group or other write bit (0020 or 0002) means refusal, while read bits alone are accepted.
    // The message prints the mode as four octal digits, so 0620 appears as "0620".
    for (const Case c : {Case{0666, true}, Case{0606, true}, Case{0660, true}, Case{0620, true},
                         Case{0644, false}, Case{0640, false}, Case{0600, false}}) {
        SCOPED_TRACE(c.Mode);
        // Changing the mode through the writer's descriptor changes the very object the reader
        // opens by name.
        ASSERT_EQ(::fchmod(writer.Descriptor(), c.Mode), 0);
        if (!c.Refused) {
            EXPECT_NO_THROW(SharedMemory{name});
            continue;
        }
        try {
            SharedMemory memory(name);
            FAIL() << "accepted an object others may write";
        } catch (const Platform::UnauthorizedAccessException& e) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.Mode));
            EXPECT_EQ(std::string(e.what()), "The " + what + " can be written by other users (mode " + mode +
                                                 "); it is not trusted.");
        }
    }

    // Back to owner-only, so that ownership is the only reason left for the refusal below.
    ASSERT_EQ(::fchmod(writer.Descriptor(), 0600), 0);
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing an object's owner needs root";
    // Any user id other than the effective one; the expected message quotes it beside this user's
    // id, 0.
    const uid_t other = 65534;
    ASSERT_EQ(::fchown(writer.Descriptor(), other, static_cast<gid_t>(-1)), 0);
    try {
        SharedMemory memory(name);
        FAIL() << "accepted an object of another user";
    } catch (const Platform::UnauthorizedAccessException& e) {
        EXPECT_EQ(std::string(e.what()), "The " + what +
                                             " belongs to user 65534, not to this user (0); it is "
                                             "not trusted.");
    }
}

TEST_F(SharedMemoryTest, RefusesWhatIsNotARegularObjectWithoutBlocking) {
    const std::string name = UniqueShmName("fifo");
    const std::string path = ObjectPath(name);
    // A FIFO at the object's path is not a regular object; an IOException rather than a hang shows
    // the open did not wait for a writer.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_THROW(SharedMemory{name}, Platform::IOException); // a FIFO, and the open did not wait for a writer
    ::unlink(path.c_str());

    const std::string target = ObjectPath(UniqueShmName("target"));
    ::close(::open(target.c_str(), O_CREAT | O_WRONLY, 0600));
    const std::string link = UniqueShmName("link");
    // The link points at a regular file in the same directory, so only not following links can
    // explain the IOException.
    ASSERT_EQ(::symlink(target.c_str(), ObjectPath(link).c_str()), 0);
    EXPECT_THROW(SharedMemory{link}, Platform::IOException); // a symbolic link is not followed
    ::unlink(ObjectPath(link).c_str());
    ::unlink(target.c_str());
}

TEST_F(SharedMemoryTest, TheDescriptorIsNotInherited) {
    // The reader keeps its descriptor (it reads and watches the object through it), but no descriptor of the
    // object survives into a child program.
    const std::string name = UniqueShmName("cloexec");
    SharedMemoryWriter writer(name, 64);
    SharedMemory memory(name);
    const std::string target = SharedMemory::ObjectNameOf(name);
    int found = 0;
    // Scans this process's open descriptors for links naming the object, minus its leading slash,
    // since the link shows a /dev/shm path.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto link = std::filesystem::read_symlink(entry.path(), ec).string();
        if (ec || link.find(target.substr(1)) == std::string::npos)
            continue;
        ++found;
        const int flags = ::fcntl(std::stoi(entry.path().filename().string()), F_GETFD);
        EXPECT_NE(flags & FD_CLOEXEC, 0) << link;
    }
    // Exactly two descriptors name the object, and both must carry FD_CLOEXEC.
    EXPECT_EQ(found, 2); // the writer's and the reader's
}

TEST_F(SharedMemoryTest, ReadsThroughTheDescriptorSoAShrunkObjectGivesFewerBytesNotSigbus) {
    const std::string name = UniqueShmName("shrink");
    SharedMemoryWriter writer(name, 8192);
    writer.Data()[8000] = std::byte{5};
    // With -1 the size is the whole object's 8192 bytes, and false leaves nothing mapped, so the
    // bytes are read only through ReadAt.
    SharedMemory memory(name, -1, false); // nothing mapped
    EXPECT_EQ(memory.Data(), nullptr);
    EXPECT_EQ(memory.Size(), 8192);
    std::vector<std::byte> bytes(200);
    // 7900 plus 200 is 8100, inside 8192, so all 200 bytes come back; bytes[100] is offset 8000.
    EXPECT_EQ(memory.ReadAt(7900, bytes), 200u);
    EXPECT_EQ(bytes[100], std::byte{5});

    writer.Resize(100); // the producer shrinks it under the reader
    // After the shrink to 100 bytes, a read at 7900 lies wholly past the end and gives 0, and a
    // read at 50 gives only the 50 bytes up to 100, with no SIGBUS from a mapping.
    EXPECT_EQ(memory.ReadAt(7900, bytes), 0u);
    EXPECT_EQ(memory.ReadAt(50, bytes), 50u);
    writer.Resize(0);
    EXPECT_EQ(memory.ReadAt(0, bytes), 0u);
}

TEST_F(SharedMemoryTest, TellsARemovedOrReplacedObjectAndAProducerThatIsGone) {
    const std::string name = UniqueShmName("watch");
    auto first = std::make_unique<SharedMemoryWriter>(name, 64);
    SharedMemory reader(name);
    EXPECT_TRUE(reader.IsCurrent());
    EXPECT_TRUE(reader.HasProducer());

    first->Remove(); // the producer ends: the name goes, our descriptor keeps the object
    EXPECT_FALSE(reader.IsCurrent());
    SharedMemoryWriter second(name, 64); // and the next one makes a new object of the same name
    // A new object under the same name does not make the old reader current again, since it still
    // holds the removed object.
    EXPECT_FALSE(reader.IsCurrent());
    SharedMemory fresh(name);
    EXPECT_TRUE(fresh.IsCurrent());
    EXPECT_TRUE(fresh.HasProducer());
    // HasProducer follows the producer's lock on its own object, so it changes only for the reader
    // of the object whose writer went away.
    first.reset(); // the old producer's lock goes with it
    EXPECT_FALSE(reader.HasProducer());
    EXPECT_TRUE(fresh.HasProducer());
}

TEST_F(SharedMemoryTest, AProducerThatDiesLeavesItsObjectWithoutAProducer) {
    const std::string name = UniqueShmName("dead");
    // A child makes the object and ends without cleaning up, as a killed producer does.
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    // The child builds the writer and calls _exit, which runs no destructors or atexit handlers,
    // so the object keeps its name as after a kill.
    if (killed == 0) {
        auto* writer = new SharedMemoryWriter(name, 64); // never destroyed
        writer->Data()[0] = std::byte{1};
        ::_exit(0);
    }
    const auto status = Quorvane::TestSupport::WaitForChild(killed);
    ASSERT_TRUE(Quorvane::TestSupport::ExitedWithZero(status))
        << "the producer " << Quorvane::TestSupport::DescribeWaitStatus(status);
    SharedMemory reader(name);
    EXPECT_TRUE(reader.IsCurrent());
    // The producer's lock ended with its process, so the object is current but has no producer,
    // and its data stay readable.
    EXPECT_FALSE(reader.HasProducer());
    // No writer in this process owns the object, so it is unlinked by hand after this check to
    // satisfy TearDown.
    EXPECT_EQ(reader.Data()[0], std::byte{1});
    ::shm_unlink(SharedMemory::ObjectNameOf(name).c_str());
}
