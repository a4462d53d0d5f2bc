#pragma once
// Waits for the simulator's data-valid event and then reads the newest record.
//
// The wait blocks the calling thread for at most the time-out (the client passes 30 ms); this runs on the
// client's data-processing thread, which has nothing else to do meanwhile, so no separate pool thread is
// taken for it. A stop requested before the wait starts cancels the operation; a wait that has started is not
// interrupted and ends at the latest when the time-out expires.
//
// Publishers we did not write may raise the event's number without a futex wake, or never touch it: a wait
// that times out with a new tick in the shared memory reads it all the same. Until a signal has come with a
// wake, and again from a signal without one on (until a signal comes with a wake again), the wait looks at
// the number and the ticks every millisecond instead of sleeping its whole time-out, so that such a publisher
// loses no record at 60 Hz, from its first on. A signal whose tick was already read gives no second sample.
#include "sdk/data_providers/LiveDataProvider.h"

#include "platform/logging/Logger.h"
#include "platform/os/NamedEvent.h"

#include <chrono>
#include <memory>
#include <stop_token>

namespace Tallowmere::Corvexa::DataProviders {

class LiveDataProviderAsyncHelper {
public:
    LiveDataProviderAsyncHelper() = delete;

    /// Waits up to `timeout` on `dataValidEvent` until the provider's newest tick is one it has not copied
    /// (signalled or not), then returns `provider.ProcessNewData()`. On a time-out logs at Debug "timeout
    /// waiting for data ready event" and returns false. Throws OperationCanceledException when `stopToken` is
    /// already stopped, ArgumentNullException("event") for a null event, ObjectDisposedException when the
    /// event is closed before or during the wait, IOException when the wait's system call fails, and whatever
    /// `ProcessNewData` throws.
    static bool WaitForDataReady(const std::shared_ptr<Platform::Os::NamedEvent>& dataValidEvent,
                                 std::chrono::milliseconds timeout, std::stop_token stopToken,
                                 Platform::Logging::Logger& logger, LiveDataProvider& provider);
};

} // namespace Tallowmere::Corvexa::DataProviders
