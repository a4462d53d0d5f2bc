/*
 * Checks how SharedMemoryWriter creates, sizes, writes, replaces and removes a named object,
 * reading results back through SharedMemory or fstat. A new object must be zero-filled and
 * owner-only whatever the umask. A name held by a live producer is refused unless replacing is
 * asked for, while a dead producer's name may be taken over. Contents must survive resizes and
 * writes must stay inside the current size. The writer unlinks its name only while the name still
 * refers to its own object, and a second removal does nothing. TearDown fails any test that leaves
 * an object behind.
 */
#include "platform/os/SharedMemoryWriter.h"
#include "platform/Exceptions.h"
#include "platform/os/SharedMemory.h"

#include "tests/support/ChildWait.h"
#include "tests/support/SharedMemoryNames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using Platform::Os::SharedMemory;
using Platform::Os::SharedMemoryWriter;
using Quorvane::TestSupport::LeftoverShmObjects;
using Quorvane::TestSupport::UniqueShmName;

namespace {
class SharedMemoryWriterTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_THAT(LeftoverShmObjects(), ::testing::IsEmpty()); }
};
} // namespace

TEST_F(SharedMemoryWriterTest, CreatesAZeroedObjectOnlyTheOwnerMayUse) {
    const std::string name = UniqueShmName("create");
    const mode_t old = ::umask(0); // a permissive umask must not widen the mode
    SharedMemoryWriter writer(name, 100);
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::fstat(writer.Descriptor(), &st), 0);
    // Only permission bits are compared: 0600 is owner read and write, with no group, other,
    // setuid, setgid or sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 100);
    EXPECT_EQ(writer.ObjectName(), SharedMemory::ObjectNameOf(name));
    // Every byte of the new object must read as zero.
    for (std::int64_t i = 0; i < writer.Size(); ++i)
        ASSERT_EQ(writer.Data()[i], std::byte{0});
}

TEST_F(SharedMemoryWriterTest, AnExistingObjectIsRefusedUnlessReplaced) {
    const std::string name = UniqueShmName("exists");
    SharedMemoryWriter first(name, 16);
    first.Data()[0] = std::byte{7};
    // A second writer without the replace flag throws; reading byte 0 then shows the first object
    // kept its 7.
    EXPECT_THROW(SharedMemoryWriter(name, 16), Platform::IOException);
    EXPECT_EQ(SharedMemory(name).Data()[0], std::byte{7}); // the refused attempt left the object alone

    SharedMemory oldReader(name);
    // The third argument replaces: the name now refers to a new 32-byte object, while a reader
    // opened earlier keeps the old one.
    SharedMemoryWriter second(name, 32, true);
    EXPECT_EQ(SharedMemory(name).Size(), 32);
    EXPECT_EQ(oldReader.Data()[0], std::byte{7}); // a reader of the old object keeps it
    first.Remove(); // the name is the second's now; removing it again is harmless
    second.Remove();
}

TEST_F(SharedMemoryWriterTest, TakesOverTheObjectOfAProducerThatDied) {
    const std::string name = UniqueShmName("takeover");
    const pid_t child = ::fork(); // a producer that ends without cleaning up, as a killed one does
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto* writer = new SharedMemoryWriter(name, 16); // never destroyed
        writer->Data()[0] = std::byte{7};
        ::_exit(0);
    }
    const auto status = Quorvane::TestSupport::WaitForChild(child);
    ASSERT_TRUE(Quorvane::TestSupport::ExitedWithZero(status))
        << "the producer " << Quorvane::TestSupport::DescribeWaitStatus(status);
    SharedMemory leftOver(name);
    ASSERT_EQ(leftOver.Data()[0], std::byte{7});

    SharedMemoryWriter next(name, 32); // no replace asked for: a dead producer's object is free to take
    EXPECT_EQ(SharedMemory(name).Size(), 32);
    EXPECT_EQ(SharedMemory(name).Data()[0], std::byte{0});
    // The left-over reader still maps the dead producer's object, which has lost the name to the
    // new one.
    EXPECT_FALSE(leftOver.IsCurrent());
    EXPECT_THROW(SharedMemoryWriter(name, 16), Platform::IOException); // a live producer's object is not
}

TEST_F(SharedMemoryWriterTest, ResizesAndKeepsTheContents) {
    const std::string name = UniqueShmName("resize");
    SharedMemoryWriter writer(name, 8);
    writer.Data()[7] = std::byte{9};
    // Growing from 8 to 10000 keeps byte 7 and zero-fills the new range; shrinking to 0 is
    // allowed, but a negative size throws.
    writer.Resize(10000);
    EXPECT_EQ(writer.Size(), 10000);
    EXPECT_EQ(writer.Data()[7], std::byte{9});
    EXPECT_EQ(writer.Data()[9999], std::byte{0});
    EXPECT_EQ(SharedMemory(name).Size(), 10000);
    writer.Resize(0);
    EXPECT_EQ(SharedMemory(name).Size(), 0);
    EXPECT_THROW(writer.Resize(-1), Platform::ArgumentOutOfRangeException);
}

TEST_F(SharedMemoryWriterTest, WritesOnlyInsideTheObject) {
    SharedMemoryWriter writer(UniqueShmName("write"), 16);
    const std::byte four[4]{std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}};
    // Offset 12 with four bytes ends exactly at 16. Offset 13 or 17 runs past the end, -1 starts
    // before it, and INT64_MAX would overflow offset plus length; all must be rejected.
    writer.Write(12, four);
    EXPECT_EQ(writer.Data()[15], std::byte{4});
    for (std::int64_t offset : {std::int64_t{13}, std::int64_t{-1}, std::int64_t{17}, INT64_MAX})
        EXPECT_THROW(writer.Write(offset, four), Platform::ArgumentOutOfRangeException) << offset;
    EXPECT_THROW(SharedMemoryWriter(UniqueShmName("negative"), -1), Platform::ArgumentOutOfRangeException);
}

TEST_F(SharedMemoryWriterTest, RemovesItsNameOnceAndNeverAnotherProducersObject) {
    const std::string name = UniqueShmName("remove");
    auto writer = std::make_unique<SharedMemoryWriter>(name, 16);
    writer->Remove();
    // Removing a second time must do nothing rather than throw.
    writer->Remove();
    EXPECT_THROW(SharedMemory{name}, Platform::FileNotFoundException);
    writer->Data()[0] = std::byte{1}; // the mapping outlives the name
    // A newer producer under the same name survives the old one's destruction.
    SharedMemoryWriter newer(name, 16);
    // Destroying the old writer must not unlink the name, which now belongs to the newer object.
    writer.reset();
    EXPECT_NO_THROW(SharedMemory{name});
}

TEST_F(SharedMemoryWriterTest, DestructionRemovesTheName) {
    const std::string name = UniqueShmName("scope");
    { SharedMemoryWriter writer(name, 16); }
    // Leaving the scope unlinked the name, so opening it afterwards fails.
    EXPECT_THROW(SharedMemory{name}, Platform::FileNotFoundException);
}
