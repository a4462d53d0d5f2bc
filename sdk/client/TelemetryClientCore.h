#pragma once
// The part of the telemetry client that does not depend on the sample type: the data provider, the queues, the
// data-processing and session-information tasks, the handler loops' orchestration, the variable list and
// shutdown. `TelemetryClient<T>` adds the typed sample path on top.
//
// Threads: `Monitor` runs on the caller's thread and blocks until monitoring has ended. The data-processing task,
// the session-information task and one loop per handler run on threads of their own. Cancellation flows one way:
// the caller's token, the monitor's stop source, the processing stop source, the two tasks. Handler loops take
// no token; they end when their queue is completed or their handler throws.
#include "sdk/TelemetryVariable.h"
#include "sdk/client/ClientOptions.h"
#include "sdk/client/ConnectState.h"
#include "sdk/client/IBTOptions.h"
#include "sdk/data_providers/DataProviderBase.h"
#include "sdk/data_providers/IBTDataProvider.h"
#include "sdk/data_providers/LiveDataProvider.h"
#include "sdk/metrics/MetricsService.h"
#include "sdk/yaml_parsing/TelemetrySessionInfo.h"
#include "sdk/yaml_parsing/YamlParser.h"

#include "platform/Exceptions.h"
#include "platform/channels/BoundedChannel.h"
#include "platform/logging/LogRateLimiter.h"
#include "platform/logging/Logger.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace Tallowmere::Corvexa {

/// The failure of the synchronous telemetry handler, wrapped so that monitoring can tell it from an acquisition
/// failure. Its message is the handler's exception's message.
class SyncHandlerFaultException final : public Platform::Exception {
public:
    explicit SyncHandlerFaultException(std::exception_ptr inner);
    const std::exception_ptr& Inner() const noexcept { return m_inner; }
    std::string_view Kind() const noexcept override { return "SyncHandlerFaultException"; }

private:
    std::exception_ptr m_inner;
};

/// A session text shared by the queues and handlers that read it; never changed once made.
using SharedText = std::shared_ptr<const std::string>;

namespace detail {

struct TaskOutcome;

/// A stream over one delivery queue: `Next` waits for the next item and returns nothing at the end. The token of
/// the operation and the token given to `Next` both cancel a pending step (OperationCanceledException).
template <typename Item> class ChannelStream {
public:
    ChannelStream(std::shared_ptr<Platform::Channels::BoundedChannel<Item>> channel, std::stop_token token)
        : m_channel(std::move(channel)), m_token(std::move(token)) {}

    std::optional<Item> Next(std::stop_token token = {}) {
        if (!m_token.stop_possible())
            return m_channel->Read(token);
        if (!token.stop_possible())
            return m_channel->Read(m_token);
        std::stop_source both;
        std::stop_callback a(m_token, [&] { both.request_stop(); });
        std::stop_callback b(token, [&] { both.request_stop(); });
        return m_channel->Read(both.get_token());
    }

private:
    std::shared_ptr<Platform::Channels::BoundedChannel<Item>> m_channel;
    std::stop_token m_token;
};

class TelemetryClientCore {
public:
    virtual ~TelemetryClientCore();
    TelemetryClientCore(const TelemetryClientCore&) = delete;
    TelemetryClientCore& operator=(const TelemetryClientCore&) = delete;

    /// The variables of the source, sorted by name (ordinal, case-sensitive); empty while the variable headers
    /// are not available. The same list object until the provider replaces its headers. Any thread.
    std::shared_ptr<const std::vector<TelemetryVariable>> GetTelemetryVariables();
    /// False while the source is not open; otherwise the connection as the data-processing task last saw it (the
    /// provider's connected bit, and for the live feed a publisher that is still there). Any thread; never
    /// throws.
    bool IsConnected() const noexcept;
    /// Live copies refused as torn so far, and ticks the live feed skipped so far; 0 for a file. Any thread.
    std::int64_t TornCopies() const noexcept;
    std::int64_t MissedTicks() const noexcept;
    /// Ends everything: cancels the processing tasks, waits up to 10 s for them, completes the queues and
    /// releases the provider and the metrics. Throws a processing failure of the last `Monitor` run (after
    /// releasing everything). A second call does nothing.
    virtual void DisposeAsync();

    ChannelStream<ConnectState> GetConnectStatesEnumerable(std::stop_token token = {});
    ChannelStream<std::exception_ptr> GetErrorsEnumerable(std::stop_token token = {});
    /// The raw session texts; each item shares its text with the session task and the other readers.
    ChannelStream<SharedText> GetRawSessionDataEnumerable(std::stop_token token = {});
    ChannelStream<YamlParsing::TelemetrySessionInfo> GetSessionDataEnumerable(std::stop_token token = {});
    /// Turns session-information parsing on and returns the parsed-model stream.
    ChannelStream<YamlParsing::TelemetrySessionInfo> SessionData();

    /// The client's metrics; shared so that handler loops that outlive a time-out keep it alive.
    const std::shared_ptr<Metrics::MetricsService>& Metrics() const noexcept { return m_metrics; }
    DataProviders::DataProviderBase& Provider() noexcept { return *m_provider; }

    using ConnectStateChannel = Platform::Channels::BoundedChannel<ConnectState>;
    using ErrorChannel = Platform::Channels::BoundedChannel<std::exception_ptr>;
    using TextChannel = Platform::Channels::BoundedChannel<std::string>;
    using SharedTextChannel = Platform::Channels::BoundedChannel<SharedText>;
    using SessionChannel = Platform::Channels::BoundedChannel<YamlParsing::TelemetrySessionInfo>;

    /// The queues between the tasks and the handler loops, all drop-oldest: connection states and errors keep
    /// 60; the session queues (raw texts, parsed models, the parse backlog) keep the newest one pending, since
    /// a session text can be megabytes and each one replaces the last. Before a new live text is read, one
    /// still pending in the backlog is dropped. So a reader holds at most three texts at once (the newest
    /// being read, the pending one, the one a handler or the parser works on) whichever handlers are set.
    ConnectStateChannel& ConnectStatesQueue() noexcept { return *m_connectStates; }
    ErrorChannel& ErrorsQueue() noexcept { return *m_errors; }
    SharedTextChannel& RawSessionDataQueue() noexcept { return *m_rawSessionData; }
    SessionChannel& SessionDataQueue() noexcept { return *m_sessionData; }
    TextChannel& SessionInfoParseBacklog() noexcept { return *m_parseBacklog; }

protected:
    /// Throws FileNotFoundException "IBT file [path] not found" for file options that name no file, and the file
    /// provider's error for a path that does not end in ".ibt".
    TelemetryClientCore(Platform::Logging::Logger logger, const std::optional<ClientOptions>& options,
                        std::optional<IBTOptions> fileOptions);

    /// One handler loop: reads its stream and calls its handler until the stream ends; throws what the handler or
    /// the stream throws.
    using HandlerLoop = std::function<void()>;

    /// Uses up the client's one monitoring run; throws InvalidOperationException when it was used already.
    void BeginMonitor();
    /// Runs monitoring with the loops the caller set up, after `BeginMonitor`.
    std::int32_t RunMonitoring(std::vector<HandlerLoop> loops, bool parseSessionInfo, std::stop_token token);

    /// Builds the sample for the record now in the record buffer and hands it on (queue or synchronous handler).
    virtual void AcquireSample(std::int64_t acquired) = 0;
    /// Completes the typed sample queue together with the others.
    virtual void CompleteSampleQueue(std::exception_ptr error) = 0;

    std::int64_t MarkAcquired();
    Platform::Logging::Logger& Logger() noexcept { return m_logger; }
    bool IsFile() const noexcept { return m_fileOptions.has_value(); }
    TelemetryDeliveryMode DeliveryMode() const noexcept { return m_deliveryMode; }

private:
    std::int32_t RunMonitor(std::stop_token token);
    void CompleteAllChannels(std::exception_ptr error);
    void Shutdown();

    std::int32_t StartDataProcessorTask(std::stop_token token);
    std::int32_t ProcessLiveData(std::stop_token token);
    bool WaitForData(std::stop_token token);
    /// Reads the live session text into the parse backlog; a text that cannot be read is reported (log and
    /// error queue) and the data path goes on.
    void QueueLiveSessionInfo();
    /// Logs a failed live step through `log` and queues it for the error handler, giving up this thread's
    /// reference; called outside the catch block that caught it.
    void ReportLiveError(Platform::Logging::LogRateLimiter& log, std::string_view message,
                         std::exception_ptr error);
    std::int32_t ProcessIbtData(std::stop_token token);
    bool Initialize();
    /// Sets the last connection state and, when it changed, logs it and writes it to the connection queue.
    void ReportConnection(bool connected);
    /// Live: whether the open object is still the feed, looked at every so often; reattaches when it was
    /// removed or replaced. False while there is no usable source. Throws what reading the header throws.
    bool FollowLiveSource();
    /// Live, while no publisher is seen connected: with an object open, waits for its next signal for a short
    /// look's time (a publisher that starts ticking is then seen at once, or soon when it does not wake us);
    /// with none, pauses the retry pause. Throws OperationCanceledException when `token` asks to stop.
    void WaitForPublisher(std::stop_token token);
    /// Live: reports a source whose header cannot be read, or describes a layout its object does not hold
    /// (buffers over the header, an object cut short behind it), as not connected; the error goes to the
    /// error handler once, at the first such look after the source was last readable.
    void ReportUnreadableSource(std::exception_ptr error);
    /// Live: whether the open source's header can be read now (true when none is open).
    bool LiveHeaderReadable();

    void ProcessSessionInfoChannel(std::stop_token token);
    std::optional<YamlParsing::TelemetrySessionInfo> ParseSessionInfo(const std::string& yaml);

    std::shared_ptr<const std::vector<TelemetryVariable>>
    BuildTelemetryVariablesList(const DataProviders::VarHeaderDictionary& headers);

    /// Sleeps `ms` unless `token` asks to stop first; false when it did.
    static bool Pause(std::chrono::milliseconds ms, std::stop_token token);

    Platform::Logging::Logger m_logger;
    std::optional<IBTOptions> m_fileOptions;
    std::shared_ptr<ConnectStateChannel> m_connectStates;
    std::shared_ptr<ErrorChannel> m_errors;
    std::shared_ptr<SharedTextChannel> m_rawSessionData;
    std::shared_ptr<SessionChannel> m_sessionData;
    std::shared_ptr<TextChannel> m_parseBacklog;
    TelemetryDeliveryMode m_deliveryMode = TelemetryDeliveryMode::Queued;
    std::unique_ptr<DataProviders::DataProviderBase> m_provider;
    DataProviders::LiveDataProvider* m_live = nullptr;
    DataProviders::IBTDataProvider* m_ibt = nullptr;
    std::shared_ptr<Metrics::MetricsService> m_metrics;
    std::unique_ptr<YamlParsing::YamlParser> m_parser;

    // The cached list and the dictionary it was built from, published together so that no reader pairs a list
    // with another list's key.
    struct VariablesCache {
        std::shared_ptr<const DataProviders::VarHeaderDictionary> Key;
        std::shared_ptr<const std::vector<TelemetryVariable>> List;
    };
    std::mutex m_variablesLock; // held while a list is built
    mutable std::mutex m_variablesCacheMutex; // held only to copy or replace the pointer
    std::shared_ptr<const VariablesCache> m_variables;
    std::shared_ptr<const VariablesCache> CachedVariables() const {
        std::lock_guard lock(m_variablesCacheMutex);
        return m_variables;
    }

    std::atomic<int> m_monitorState{0};
    std::atomic<bool> m_parseSessionInfo{true};
    std::atomic<bool> m_initialised{false};
    // Written by the data-processing task only; `m_connected` is what other threads read.
    bool m_lastConnected = false;
    std::atomic<bool> m_connected{false};
    DataProviders::LiveSourceState m_liveSource = DataProviders::LiveSourceState::Current;
    std::chrono::steady_clock::time_point m_nextSourceCheck{};
    bool m_sourceUnreadable = false; // the last look could not read the source's header
    Platform::Logging::LogRateLimiter m_liveErrorLog;
    Platform::Logging::LogRateLimiter m_sessionTextLog;

    std::mutex m_tasksMutex;
    std::optional<std::stop_source> m_processing;
    std::thread m_dataTask;
    std::thread m_sessionTask;
    std::shared_ptr<TaskOutcome> m_dataOutcome;
    std::shared_ptr<TaskOutcome> m_sessionOutcome;
    std::atomic<bool> m_disposed{false};
};

} // namespace detail
} // namespace Tallowmere::Corvexa
