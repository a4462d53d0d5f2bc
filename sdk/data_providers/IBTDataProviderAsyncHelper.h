#pragma once
// One paced playback step of a recorded file: wait, report the lag, copy the next record.
#include "sdk/data_providers/IBTDataProvider.h"
#include "sdk/playback/IPlaybackGovernor.h"

#include <cstdint>
#include <stop_token>

namespace Tallowmere::Corvexa::DataProviders {

struct IBTDataProviderAsyncHelper {
    /// Waits on `governor` for `recordIndex` (the provider's `NextRecordIndex`), reports its lag and returns
    /// `provider.ProcessNextRecord()`: true when a record was copied, false when none remains. Any failure
    /// passes to the caller; OperationCanceledException when `token` asks to stop during the wait. Unpaced,
    /// it returns without waiting.
    static bool WaitForDataReady(IBTPlayback::IPlaybackGovernor& governor, std::int32_t recordIndex,
                                 IBTDataProvider& provider, std::stop_token token = {});
};

} // namespace Tallowmere::Corvexa::DataProviders
