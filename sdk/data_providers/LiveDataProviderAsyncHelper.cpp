#include "sdk/data_providers/LiveDataProviderAsyncHelper.h"

#include "platform/Exceptions.h"

#include <cstring>

namespace Tallowmere::Corvexa::DataProviders {

bool LiveDataProviderAsyncHelper::WaitForDataReady(
    const std::shared_ptr<Platform::Os::NamedEvent>& dataValidEvent, std::chrono::milliseconds timeout,
    std::stop_token stopToken, Platform::Logging::Logger& logger, LiveDataProvider& provider) {
    if (stopToken.stop_requested())
        throw Platform::OperationCanceledException();
    if (!dataValidEvent)
        throw Platform::ArgumentNullException("event");
    // The reference held here keeps the event alive even if the provider is disposed meanwhile.
    const std::shared_ptr<Platform::Os::NamedEvent> event = dataValidEvent;
    switch (event->Wait(timeout)) {
    case Platform::Os::WaitResult::Signalled:
        return provider.ProcessNewData();
    case Platform::Os::WaitResult::TimedOut:
        logger.LogDebug("timeout waiting for data ready event");
        return false;
    case Platform::Os::WaitResult::Failed:
        break;
    }
    if (event->IsClosed())
        throw Platform::ObjectDisposedException(event->Name());
    throw Platform::IOException("Waiting for the data-valid event '" + event->Name() +
                                "' failed: " + std::strerror(event->LastError()) + ".");
}

} // namespace Tallowmere::Corvexa::DataProviders
