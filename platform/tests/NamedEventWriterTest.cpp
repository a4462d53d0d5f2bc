/*
 * Tests NamedEventWriter on its own. Sequence starts at zero and counts each Set. Creating over an
 * existing name throws unless replacement is requested. Remove unlinks the name, so later opens
 * fail. A reader opened before a replacement keeps the old, removed object and stops seeing Sets.
 */
#include "platform/os/NamedEventWriter.h"
#include "platform/Exceptions.h"
#include "platform/os/NamedEvent.h"

#include "tests/support/SharedMemoryNames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Platform::Os::NamedEvent;
using Platform::Os::NamedEventWriter;
using Platform::Os::WaitResult;
using Quorvane::TestSupport::LeftoverShmObjects;
using Quorvane::TestSupport::UniqueShmName;

namespace {
class NamedEventWriterTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_THAT(LeftoverShmObjects(), ::testing::IsEmpty()); }
};
} // namespace

TEST_F(NamedEventWriterTest, CountsEverySet) {
    NamedEventWriter writer(UniqueShmName("count"));
    EXPECT_EQ(writer.Sequence(), 0u);
    for (int i = 0; i < 5; ++i)
        writer.Set();
    EXPECT_EQ(writer.Sequence(), 5u);
}

TEST_F(NamedEventWriterTest, ReplacesOrRefusesAnExistingEventAndRemovesItsName) {
    const std::string name = UniqueShmName("life");
    auto writer = std::make_unique<NamedEventWriter>(name);
    // Without the replace flag, a second writer for a name that is in use is refused.
    EXPECT_THROW(NamedEventWriter{name}, Platform::IOException);
    NamedEvent stale(name);
    writer = std::make_unique<NamedEventWriter>(name, true); // the old one's destructor leaves the new name
    writer->Set();
    EXPECT_EQ(stale.Wait(0ms), WaitResult::TimedOut); // the stale reader listens to the removed object
    NamedEvent fresh(name);
    writer->Set();
    EXPECT_EQ(fresh.Wait(0ms), WaitResult::Signalled);
    writer->Remove();
    EXPECT_THROW(NamedEvent{name}, Platform::FileNotFoundException);
}
