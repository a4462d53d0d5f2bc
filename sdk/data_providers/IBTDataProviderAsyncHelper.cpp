/*
 * Runs one paced playback step: waits on the governor for the record's turn, records its lag, then
 * has the provider copy the next record.
 */
#include "sdk/data_providers/IBTDataProviderAsyncHelper.h"

namespace Tallowmere::Corvexa::DataProviders {

bool IBTDataProviderAsyncHelper::WaitForDataReady(IBTPlayback::IPlaybackGovernor& governor,
                                                  std::int32_t recordIndex, IBTDataProvider& provider,
                                                  std::stop_token token) {
    // The token is moved in because nothing after the wait uses it.
    governor.GovernSpeed(recordIndex, std::move(token));
    governor.RecordLag(recordIndex);
    return provider.ProcessNextRecord();
}

} // namespace Tallowmere::Corvexa::DataProviders
