#include "sdk/data_providers/LiveDataProviderAsyncHelper.h"

#include "platform/Exceptions.h"

#include <algorithm>
#include <cstring>

namespace Tallowmere::Corvexa::DataProviders {

using Platform::Os::SignalNotice;
using Platform::Os::WaitResult;

bool LiveDataProviderAsyncHelper::WaitForDataReady(
    const std::shared_ptr<Platform::Os::NamedEvent>& dataValidEvent, std::chrono::milliseconds timeout,
    std::stop_token stopToken, Platform::Logging::Logger& logger, LiveDataProvider& provider) {
    if (stopToken.stop_requested())
        throw Platform::OperationCanceledException();
    if (!dataValidEvent)
        throw Platform::ArgumentNullException("event");
    // The reference held here keeps the event alive even if the provider is disposed meanwhile.
    const std::shared_ptr<Platform::Os::NamedEvent> event = dataValidEvent;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // A publisher that signals with a wake is slept on for the whole time-out. One that raises the number
        // without a wake, or never signals, is looked at every poll interval: its ticks are the signal.
        const auto remaining = std::max(std::chrono::steady_clock::duration::zero(),
                                        deadline - std::chrono::steady_clock::now());
        const auto slice = provider.PollsForTicks()
                               ? std::min<std::chrono::steady_clock::duration>(remaining, LiveDataProvider::PollInterval)
                               : remaining;
        switch (event->Wait(slice)) {
        case WaitResult::Signalled:
            if (event->LastNotice() == SignalNotice::AfterTimeOut && !provider.PollsForTicks()) {
                logger.LogDebug("the data-valid event was raised without a wake; looking every {ms} ms",
                                static_cast<std::int64_t>(LiveDataProvider::PollInterval.count()));
                provider.SetPollsForTicks(true);
            } else if (event->LastNotice() == SignalNotice::Woken) {
                provider.SetPollsForTicks(false);
            }
            // A signal may bring nothing new: while polling, the tick may have been read before its signal
            // was seen; and a publisher that writes two records close together signals twice, while the first
            // wake may already have found the second record. No tick is sent twice.
            if (!provider.HasNewTick()) {
                if (std::chrono::steady_clock::now() < deadline)
                    continue;
                logger.LogDebug("timeout waiting for data ready event");
                return false;
            }
            return provider.ProcessNewData();
        case WaitResult::TimedOut:
            if (provider.HasNewTick()) {
                if (!provider.PollsForTicks()) {
                    logger.LogDebug("new data arrived without the data-valid event; looking every {ms} ms",
                                    static_cast<std::int64_t>(LiveDataProvider::PollInterval.count()));
                    provider.SetPollsForTicks(true);
                }
                return provider.ProcessNewData();
            }
            if (std::chrono::steady_clock::now() < deadline)
                continue;
            logger.LogDebug("timeout waiting for data ready event");
            return false;
        case WaitResult::Failed:
            break;
        }
        if (event->IsClosed())
            throw Platform::ObjectDisposedException(event->Name());
        throw Platform::IOException("Waiting for the data-valid event '" + event->Name() +
                                    "' failed: " + std::strerror(event->LastError()) + ".");
    }
}

} // namespace Tallowmere::Corvexa::DataProviders
