/*
 * Drives IBTDataProviderAsyncHelper::WaitForDataReady against a provider built with a
 * FakePlaybackClock, whose Waits() lists every wait it was asked for. Each step hands the
 * provider's governor the next record index, the provider reports lag through the callback given
 * at construction, and then the record is copied. The helper works only on an opened provider. The
 * tests cover paced playback, unpaced playback, a cancelled step and a step before the open.
 */
#include "sdk/data_providers/IBTDataProviderAsyncHelper.h"
#include "tests/support/FakePlaybackClock.h"
#include "tests/support/IbtImageBuilder.h"
#include "tests/support/TempFile.h"

#include "platform/Exceptions.h"
#include "platform/logging/CapturingSink.h"

#include <gtest/gtest.h>

using namespace Tallowmere::Corvexa;
using namespace Tallowmere::Corvexa::DataProviders;
using namespace Quorvane::TestSupport;
using Platform::Logging::CapturingSink;

namespace {

// In record i, "Index" holds i, so a value read back names the record it came from.
TempFile FileWithRecords(int records) {
    IbtImageBuilder b;
    b.AddVariable(Var("Index", irsdk_VarType::irsdk_int)).AddRecords(records, [](RecordWriter& w, int i) {
        w.Set<std::int32_t>("Index", i);
    });
    return TempFile(b.BuildFile());
}

// Provider is declared last, so it is destroyed first, before the Lags vector its callback appends
// to and the Clock it was handed.
struct Playback {
    std::shared_ptr<FakePlaybackClock> Clock = std::make_shared<FakePlaybackClock>();
    std::vector<std::int64_t> Lags;
    std::unique_ptr<IBTDataProvider> Provider;

    Playback(const std::string& path, std::int32_t multiplier) {
        auto [logger, sink] = CapturingSink::Create();
        Provider = std::make_unique<IBTDataProvider>(
            logger, IBTOptions{path, multiplier}, [this](std::int64_t lag) { Lags.push_back(lag); }, Clock);
        Provider->OpenDataSource();
    }
    // Each call is one step: the governor paces the provider's next record index and the record is
    // copied. The step returns false once no record remains.
    bool Step(std::stop_token token = {}) {
        return IBTDataProviderAsyncHelper::WaitForDataReady(Provider->Governor(), Provider->NextRecordIndex(),
                                                            *Provider, std::move(token));
    }
};

} // namespace

TEST(IBTDataProviderAsyncHelper, PacedStepsWaitReportLagAndCopyEachRecordThenEnd) {
    const TempFile file = FileWithRecords(3);
    Playback play(file.Path(), 1);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(play.Step());
        EXPECT_EQ(std::get<std::int32_t>(*play.Provider->GetVarValue("Index")), i);
    }
    // No record remains: the step still paces and reports, then yields false.
    EXPECT_FALSE(play.Step());
    // The clock was asked for the same wait of 41666 at each of the four steps, including the
    // final one that found no record.
    EXPECT_EQ(play.Clock->Waits(), std::vector<std::int64_t>(4, 41666));
    // Record i is due at i x 16.67 ms; after i waits of 4.1666 ms it is ahead, except record 0.
    EXPECT_EQ(play.Lags, (std::vector<std::int64_t>{41666, 0, 0, 0}));
}

TEST(IBTDataProviderAsyncHelper, UnpacedStepsNeitherWaitNorReport) {
    const TempFile file = FileWithRecords(5);
    // IBTOptions::Unpaced turns pacing off, so every record is copied at once, with no waits and
    // no lag reports.
    Playback play(file.Path(), IBTOptions::Unpaced);
    int copied = 0;
    while (play.Step())
        ++copied;
    EXPECT_EQ(copied, 5);
    EXPECT_TRUE(play.Clock->Waits().empty());
    EXPECT_TRUE(play.Lags.empty());
}

TEST(IBTDataProviderAsyncHelper, CancellationDuringTheWaitCopiesNothing) {
    const TempFile file = FileWithRecords(3);
    // The first step runs normally and reports one lag. The second gets an already-stopped token
    // and throws OperationCanceledException before copying, so NextRecordIndex stays at 1 and no
    // second lag appears.
    Playback play(file.Path(), 2);
    ASSERT_TRUE(play.Step());
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(play.Step(stop.get_token()), Platform::OperationCanceledException);
    EXPECT_EQ(play.Provider->NextRecordIndex(), 1);
    EXPECT_EQ(play.Lags.size(), 1u);
}

TEST(IBTDataProviderAsyncHelper, AStepBeforeTheFileIsOpenedFailsInTheGovernor) {
    const TempFile file = FileWithRecords(1);
    auto [logger, sink] = CapturingSink::Create();
    // OpenDataSource is never called here, so the governor refuses the step with
    // InvalidOperationException.
    IBTDataProvider provider(logger, IBTOptions{file.Path(), 1});
    EXPECT_THROW(IBTDataProviderAsyncHelper::WaitForDataReady(provider.Governor(), 0, provider),
                 Platform::InvalidOperationException);
}
