#include "sdk/client/TelemetryClientCore.h"

#include "sdk/data_providers/IBTDataProviderAsyncHelper.h"
#include "sdk/data_providers/LiveDataProviderAsyncHelper.h"

#include "platform/Exceptions.h"
#include "platform/os/PerformanceCounter.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace Tallowmere::Corvexa {

using Platform::Logging::LogLevel;
using namespace std::chrono_literals;

namespace {

std::string MessageOf(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "unknown error";
    }
}

bool IsCancellation(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const Platform::OperationCanceledException&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool IsSyncFault(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const SyncHandlerFaultException&) {
        return true;
    } catch (...) {
        return false;
    }
}

std::exception_ptr InnerOfSyncFault(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const SyncHandlerFaultException& f) {
        return f.Inner();
    } catch (...) {
        return e;
    }
}

// Rounds halves to even at `decimals` places, as the playback summary shows its numbers.
double RoundHalfEven(float value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::nearbyint(static_cast<double>(value) * scale) / scale;
}

// Between looks for a live object that does not exist.
constexpr auto kRetryPause = 1000ms;
// Between looks at an object whose publisher is not seen connected (its ticks still, or not seen yet): the
// simulator makes its objects when it starts and ticks only once a session runs. A signal ends the wait at
// once; a publisher that does not wake us is seen at the next look.
constexpr auto kPublisherLook = 50ms;
// How often a connected live client looks whether its object is still the feed (a few system calls).
constexpr auto kSourceCheckInterval = 250ms;
constexpr auto kLiveDataWait = 30ms;
constexpr auto kHandlerDrain = 5s;
constexpr auto kShutdownWait = 10s;
constexpr double kRecordPeriodMs = 16.67;
constexpr std::size_t kSessionQueueCapacity = 1;

} // namespace

SyncHandlerFaultException::SyncHandlerFaultException(std::exception_ptr inner)
    : Platform::Exception(inner ? MessageOf(inner) : std::string("synchronous telemetry handler failed")),
      m_inner(std::move(inner)) {}

namespace detail {

// The end of one task (its count or its failure) and a bounded wait for it.
struct TaskOutcome {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    std::int32_t Count = 0;
    std::exception_ptr Error;

    void Finish(std::int32_t count, std::exception_ptr error) {
        {
            std::lock_guard lock(Mutex);
            Finished = true;
            Count = count;
            Error = std::move(error);
        }
        Done.notify_all();
    }
    bool IsFinished() {
        std::lock_guard lock(Mutex);
        return Finished;
    }
    bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(Mutex);
        return Done.wait_until(lock, deadline, [&] { return Finished; });
    }
};

// The handler loops of one `Monitor` run. The loop threads hold it by shared pointer, so a loop whose handler
// never returns can be left behind after the drain time-out without touching a destroyed client.
struct HandlerRun {
    std::mutex Mutex;
    std::condition_variable_any Changed;
    std::size_t Remaining = 0;
    std::vector<std::exception_ptr> Errors; // by slot
    bool MonitorDone = false;

    void LoopEnded(std::size_t slot, std::exception_ptr error) {
        {
            std::lock_guard lock(Mutex);
            Errors[slot] = std::move(error);
            --Remaining;
        }
        Changed.notify_all();
    }
    std::exception_ptr FirstError() {
        for (auto& e : Errors)
            if (e)
                return e;
        return nullptr;
    }
};

TelemetryClientCore::TelemetryClientCore(Platform::Logging::Logger logger, const std::optional<ClientOptions>& options,
                                         std::optional<IBTOptions> fileOptions)
    : m_logger(std::move(logger)) {
    if (fileOptions) {
        std::error_code ec;
        const std::string& path = fileOptions->IbtFilePath;
        // Only where nothing exists: a folder, FIFO or device of that name fails at open with its own error.
        if (path.empty() || !std::filesystem::exists(path, ec))
            throw Platform::FileNotFoundException("IBT file [" + path + "] not found", path);
    }
    m_fileOptions = std::move(fileOptions);
    m_deliveryMode = options ? options->DeliveryMode : TelemetryDeliveryMode::Queued;

    // Drop callbacks look the metrics up when they run: the queues exist before the metrics service does.
    m_connectStates = std::make_shared<ConnectStateChannel>(60);
    m_errors = std::make_shared<ErrorChannel>(60);
    // A session text may be megabytes, and each one is the whole state: the session queues keep only the newest
    // pending one, and the raw queue shares the text the session task holds instead of copying it, so that a
    // slow or absent handler costs at most one more text, never a queue of them.
    m_rawSessionData = std::make_shared<SharedTextChannel>(kSessionQueueCapacity, [this](SharedText&&) {
        if (m_metrics)
            m_metrics->SessionInfo().SessionDataYamlOverflow(1);
    });
    m_sessionData = std::make_shared<SessionChannel>(kSessionQueueCapacity, [this](YamlParsing::TelemetrySessionInfo&&) {
        if (m_metrics)
            m_metrics->SessionInfo().SessionDataOverflow(1);
    });
    m_parseBacklog = std::make_shared<TextChannel>(kSessionQueueCapacity, [this](std::string&&) {
        if (m_metrics)
            m_metrics->SessionInfo().ParseBacklogOverflow(1);
    });

    if (!m_fileOptions) {
        const ClientOptions defaults;
        const ClientOptions& names = options ? *options : defaults;
        auto live = std::make_unique<DataProviders::LiveDataProvider>(m_logger, names.LiveMemMapFileName,
                                                                      names.LiveDataValidEventName);
        live->MissedTicksCallback = [this](std::int64_t count) {
            if (m_metrics)
                m_metrics->Telemetry().TicksMissed(count);
        };
        m_live = live.get();
        m_provider = std::move(live);
    } else {
        auto ibt = std::make_unique<DataProviders::IBTDataProvider>(m_logger, *m_fileOptions, [this](std::int64_t lag) {
            if (m_metrics)
                m_metrics->Playback().RecordLag(lag);
        });
        m_ibt = ibt.get();
        m_provider = std::move(ibt);
    }
    m_metrics = std::make_shared<Metrics::MetricsService>(options ? options->MeterFactory : nullptr,
                                                          m_fileOptions ? "ibt" : "live");
    m_parser = std::make_unique<YamlParsing::YamlParser>(m_logger);
}

TelemetryClientCore::~TelemetryClientCore() {
    if (!m_disposed) {
        try {
            DisposeAsync();
        } catch (const std::exception&) {
            // Already logged by the disposal; a destructor never throws.
        }
    }
    if (m_dataTask.joinable())
        m_dataTask.join();
    if (m_sessionTask.joinable())
        m_sessionTask.join();
}

// ---- monitoring -------------------------------------------------------------------------------------------

void TelemetryClientCore::BeginMonitor() {
    int expected = 0;
    if (!m_monitorState.compare_exchange_strong(expected, 1))
        throw Platform::InvalidOperationException(
            "Monitor() is already running or has already completed on this instance. Create a new TelemetryClient "
            "instance to monitor again.");
}

std::int32_t TelemetryClientCore::RunMonitoring(std::vector<HandlerLoop> loops, bool parseSessionInfo,
                                                std::stop_token token) {
    std::stop_source monitor;
    std::stop_callback linked(token, [&monitor] { monitor.request_stop(); });
    m_parseSessionInfo = parseSessionInfo;

    auto run = std::make_shared<HandlerRun>();
    run->Remaining = loops.size();
    run->Errors.resize(loops.size());
    for (std::size_t slot = 0; slot < loops.size(); ++slot) {
        std::thread([run, slot, loop = std::move(loops[slot]), monitor]() mutable {
            std::exception_ptr error;
            try {
                loop();
            } catch (...) {
                error = std::current_exception();
                monitor.request_stop();
            }
            run->LoopEnded(slot, std::move(error));
        }).detach();
    }

    // The monitor operation runs here, on the caller's thread; a handler failure cancels it through `monitor`.
    auto waitForHandlers = [&]() {
        std::unique_lock lock(run->Mutex);
        if (!run->Changed.wait_for(lock, kHandlerDrain, [&] { return run->Remaining == 0; }))
            throw Platform::TimeoutException(
                "Telemetry handler did not complete within 5 seconds during shutdown. Ensure callbacks return "
                "promptly.");
        if (auto e = run->FirstError())
            std::rethrow_exception(e);
    };
    try {
        const std::int32_t count = RunMonitor(monitor.get_token());
        waitForHandlers();
        return count;
    } catch (...) {
        const auto failure = std::current_exception();
        monitor.request_stop();
        try {
            waitForHandlers();
        } catch (...) {
            // The first failure is the one reported.
        }
        std::rethrow_exception(failure);
    }
}

std::int32_t TelemetryClientCore::RunMonitor(std::stop_token token) {
    m_logger.LogDebug("monitoring '{mode}' data", std::string(IsFile() ? "IBT" : "Live"));
    std::stop_token processingToken;
    {
        std::lock_guard lock(m_tasksMutex);
        m_processing.emplace();
        processingToken = m_processing->get_token();
        m_sessionOutcome = std::make_shared<TaskOutcome>();
        m_dataOutcome = std::make_shared<TaskOutcome>();
    }
    std::stop_callback linked(token, [this] {
        std::lock_guard lock(m_tasksMutex);
        if (m_processing)
            m_processing->request_stop();
    });
    auto sessionOutcome = m_sessionOutcome;
    auto dataOutcome = m_dataOutcome;
    m_sessionTask = std::thread([this, processingToken, sessionOutcome] {
        try {
            ProcessSessionInfoChannel(processingToken);
            sessionOutcome->Finish(0, nullptr);
        } catch (...) {
            sessionOutcome->Finish(0, std::current_exception());
        }
    });
    m_dataTask = std::thread([this, processingToken, dataOutcome] {
        try {
            const std::int32_t count = StartDataProcessorTask(processingToken);
            dataOutcome->Finish(count, nullptr);
        } catch (...) {
            dataOutcome->Finish(0, std::current_exception());
        }
    });
    m_sessionTask.join();
    m_dataTask.join();

    std::exception_ptr failure = dataOutcome->Error ? dataOutcome->Error : sessionOutcome->Error;
    if (failure) {
        failure = InnerOfSyncFault(failure);
        m_logger.LogError(failure, "Error in processing tasks");
    }
    CompleteAllChannels(failure);
    {
        std::lock_guard lock(m_tasksMutex);
        m_processing.reset();
    }
    if (failure)
        std::rethrow_exception(failure);
    return dataOutcome->Count;
}

void TelemetryClientCore::CompleteAllChannels(std::exception_ptr error) {
    try {
        m_connectStates->Complete(error);
        m_errors->Complete(error);
        m_rawSessionData->Complete(error);
        m_sessionData->Complete(error);
        CompleteSampleQueue(error);
    } catch (...) {
        m_logger.LogError(std::current_exception(), "Error completing channels");
    }
}

// ---- streams ----------------------------------------------------------------------------------------------

ChannelStream<ConnectState> TelemetryClientCore::GetConnectStatesEnumerable(std::stop_token token) {
    return {m_connectStates, std::move(token)};
}
ChannelStream<std::exception_ptr> TelemetryClientCore::GetErrorsEnumerable(std::stop_token token) {
    return {m_errors, std::move(token)};
}
ChannelStream<SharedText> TelemetryClientCore::GetRawSessionDataEnumerable(std::stop_token token) {
    return {m_rawSessionData, std::move(token)};
}
ChannelStream<YamlParsing::TelemetrySessionInfo> TelemetryClientCore::GetSessionDataEnumerable(std::stop_token token) {
    return {m_sessionData, std::move(token)};
}
ChannelStream<YamlParsing::TelemetrySessionInfo> TelemetryClientCore::SessionData() {
    m_parseSessionInfo = true;
    return GetSessionDataEnumerable();
}

// ---- data acquisition ---------------------------------------------------------------------------------------

bool TelemetryClientCore::Pause(std::chrono::milliseconds ms, std::stop_token token) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    return !cv.wait_for(lock, token, ms, [] { return false; }) && !token.stop_requested();
}

std::int64_t TelemetryClientCore::MarkAcquired() { return m_metrics ? m_metrics->Telemetry().MarkAcquired() : 0; }

std::int32_t TelemetryClientCore::StartDataProcessorTask(std::stop_token token) {
    m_logger.LogDebug("{mode} data processor started", std::string(IsFile() ? "IBT" : "Live"));
    struct CompleteBacklog {
        TextChannel& Backlog;
        ~CompleteBacklog() { Backlog.Complete(); }
    } complete{*m_parseBacklog};
    return IsFile() ? ProcessIbtData(token) : ProcessLiveData(token);
}

bool TelemetryClientCore::Initialize() {
    try {
        m_provider->OpenDataSource();
        m_initialised = true;
    } catch (const Platform::FileNotFoundException&) {
        m_initialised = false;
    }
    return m_initialised;
}

void TelemetryClientCore::ReportConnection(bool connected) {
    m_connected.store(connected, std::memory_order_release);
    if (connected == m_lastConnected)
        return;
    // A change of connection ends any burst of held-back warnings: their counts are written before it.
    m_liveErrorLog.Flush(m_logger);
    m_sessionTextLog.Flush(m_logger);
    if (m_live)
        m_live->FlushHeldLogLines();
    m_logger.LogDebug("isConnected changed from {lastState} to {currState}", m_lastConnected, connected);
    m_connectStates->TryWrite(connected ? ConnectState::Connected : ConnectState::Disconnected);
    m_lastConnected = connected;
}

bool TelemetryClientCore::FollowLiveSource() {
    // On POSIX a publisher that ends removes its objects and the next one makes new ones, while the old ones
    // stay alive for as long as we hold them; one that is killed leaves them behind, connected bit and all.
    // Both are told here: a removed or replaced object is released and the new one attached, and an object
    // nobody publishes into any more counts as not connected until a new publisher takes its name over.
    // A publisher that takes no lock counts as there while its ticks advance (see LivePublisherWatch).
    const auto now = std::chrono::steady_clock::now();
    if (m_lastConnected && now < m_nextSourceCheck)
        return m_liveSource == DataProviders::LiveSourceState::Current;
    m_nextSourceCheck = now + kSourceCheckInterval;
    m_liveSource = m_live->CheckSource();
    if (m_liveSource == DataProviders::LiveSourceState::Removed) {
        m_logger.LogDebug("the live telemetry source was removed or replaced; attaching again");
        m_initialised = false;
        ReportConnection(false);
        if (!Initialize())
            return false;
        m_liveSource = m_live->CheckSource();
    }
    return m_liveSource == DataProviders::LiveSourceState::Current;
}

bool TelemetryClientCore::WaitForData(std::stop_token token) {
    if (token.stop_requested())
        throw Platform::OperationCanceledException();
    bool connected = false;
    std::exception_ptr unreadable;
    try {
        if (!m_initialised && !Initialize()) {
            m_sourceUnreadable = false;
            if (!Pause(kRetryPause, token))
                throw Platform::OperationCanceledException();
            return false;
        }
        connected = FollowLiveSource() && m_provider->IsConnected();
        m_sourceUnreadable = false;
    } catch (const Platform::InvalidDataException&) {
        unreadable = std::current_exception();
    } catch (const Platform::OverflowException&) {
        unreadable = std::current_exception();
    } catch (const Platform::IOException&) {
        unreadable = std::current_exception();
    }
    if (unreadable)
        ReportUnreadableSource(std::move(unreadable));
    else
        ReportConnection(connected);
    if (!connected) {
        WaitForPublisher(token);
        return false;
    }
    if (m_provider->IsSessionInfoUpdated())
        QueueLiveSessionInfo();
    if (!DataProviders::LiveDataProviderAsyncHelper::WaitForDataReady(m_live->DataValidEvent(), kLiveDataWait, token,
                                                                      m_logger, *m_live))
        return false;
    AcquireSample(MarkAcquired());
    return true;
}

void TelemetryClientCore::ReportUnreadableSource(std::exception_ptr error) {
    // A publisher cut its object short (and may have died of it), or wrote a layout that cannot be read: the
    // feed is gone until a publisher makes it whole or takes the name over, which the next looks notice.
    // Told once, not at every look.
    ReportConnection(false);
    if (m_sourceUnreadable) {
        m_logger.LogDebug("the live telemetry source still cannot be read");
        return;
    }
    m_sourceUnreadable = true;
    ReportLiveError(m_liveErrorLog, "The live telemetry source cannot be read", std::move(error));
}

bool TelemetryClientCore::LiveHeaderReadable() {
    if (!m_initialised)
        return true; // nothing open: the failure was of another kind
    try {
        m_provider->IsConnected();
        return true;
    } catch (const Platform::InvalidDataException&) {
        return false;
    } catch (const Platform::OverflowException&) {
        return false;
    } catch (const Platform::IOException&) {
        return false;
    } catch (const Platform::Exception&) {
        return true; // not a question of the header; the failure is reported as it is
    }
}

void TelemetryClientCore::WaitForPublisher(std::stop_token token) {
    const auto event = m_initialised ? m_live->DataValidEvent() : nullptr;
    if (!event) {
        if (!Pause(kRetryPause, token))
            throw Platform::OperationCanceledException();
        return;
    }
    // Taking the signal here costs the data path nothing: the next look finds the ticks it announced, and
    // once the publisher counts as connected the data path reads the newest of them by its tick.
    const auto result = event->Wait(kPublisherLook);
    if (token.stop_requested() ||
        (result == Platform::Os::WaitResult::Failed && !Pause(kPublisherLook, token)))
        throw Platform::OperationCanceledException();
}

void TelemetryClientCore::QueueLiveSessionInfo() {
    // A text still waiting for the session task is older than the one about to be read: it goes first, so
    // that the two are never held at once.
    if (m_parseBacklog->TryRead() && m_metrics)
        m_metrics->SessionInfo().ParseBacklogOverflow(1);
    std::exception_ptr failure;
    try {
        m_parseBacklog->TryWrite(m_provider->GetSessionInfoYaml());
        return;
    } catch (const Platform::InvalidDataException&) {
        failure = std::current_exception();
    }
    // A text that cannot be read (too large, outside the image) is reported; the samples go on.
    ReportLiveError(m_sessionTextLog, "Error reading the live session info", std::move(failure));
}

void TelemetryClientCore::ReportLiveError(Platform::Logging::LogRateLimiter& log, std::string_view message,
                                          std::exception_ptr error) {
    // Called outside the catch block that caught `error`, and it hands its own reference over: the exception
    // then ends its life in the release of an exception_ptr, whichever thread lets go of it last, never at
    // the end of a catch block that a handler on another thread has outlived.
    log.Log(m_logger, LogLevel::Error, error, message);
    m_errors->TryWrite(std::move(error));
}

std::int32_t TelemetryClientCore::ProcessLiveData(std::stop_token token) {
    std::int32_t updates = 0;
    while (!token.stop_requested()) {
        std::exception_ptr failure;
        try {
            if (WaitForData(token))
                ++updates;
            continue;
        } catch (...) {
            failure = std::current_exception();
        }
        if (IsCancellation(failure) && token.stop_requested()) {
            m_logger.LogDebug("Live data monitoring cancelled after {numUpdates} updates", updates);
            return updates;
        }
        if (IsSyncFault(failure)) {
            m_logger.LogDebug(
                "Synchronous telemetry handler threw after {numUpdates} updates; faulting monitoring",
                updates);
            std::rethrow_exception(failure);
        }
        // A read that failed because the publisher cut its object short under us or broke its layout: whether
        // the header can still be read, and still fits the object, tells. One that cannot is the feed gone,
        // told at once, and looked at again soon.
        if (!LiveHeaderReadable()) {
            ReportUnreadableSource(std::move(failure));
            continue;
        }
        // Handed over before the pause, and out of the catch block: a handler on another thread has long done
        // with the error when the pause ends.
        ReportLiveError(m_liveErrorLog, "Error processing live data", std::move(failure));
        if (!Pause(kRetryPause, token)) {
            m_logger.LogDebug("Live data monitoring cancelled after {numUpdates} updates", updates);
            return updates;
        }
    }
    return updates;
}

std::int32_t TelemetryClientCore::ProcessIbtData(std::stop_token token) {
    std::int32_t records = 0;
    struct WriteDisconnected {
        ConnectStateChannel& States;
        ~WriteDisconnected() { States.TryWrite(ConnectState::Disconnected); }
    } disconnected{*m_connectStates};
    try {
        if (token.stop_requested())
            throw Platform::OperationCanceledException();
        const auto started = std::chrono::steady_clock::now();
        if (!m_initialised && !Initialize())
            throw Platform::FileNotFoundException("IBT file [" + m_fileOptions->IbtFilePath + "] not found",
                                                  m_fileOptions->IbtFilePath);
        m_connected.store(m_provider->IsConnected(), std::memory_order_release);
        m_connectStates->TryWrite(ConnectState::Connected);
        if (m_provider->IsSessionInfoUpdated()) {
            // A session text that cannot be read (one over the cap) is reported and the records are played
            // all the same: the variables do not depend on it.
            try {
                m_parseBacklog->TryWrite(m_provider->GetSessionInfoYaml());
            } catch (const Platform::OperationCanceledException&) {
                throw;
            } catch (const std::exception&) {
                m_logger.LogError(std::current_exception(), "Error reading the IBT file's session info");
                m_errors->TryWrite(std::current_exception());
            }
        }
        const std::int32_t multiplier = m_fileOptions->PlayBackSpeedMultiplier;
        const double periodMs = multiplier == IBTOptions::Unpaced ? 0.0 : kRecordPeriodMs / multiplier;
        while (!token.stop_requested()) {
            if (!DataProviders::IBTDataProviderAsyncHelper::WaitForDataReady(m_ibt->Governor(),
                                                                             m_ibt->NextRecordIndex(), *m_ibt, token))
                break;
            AcquireSample(MarkAcquired());
            if (periodMs > 0 && !Pause(std::chrono::milliseconds(static_cast<std::int64_t>(periodMs)), token))
                throw Platform::OperationCanceledException();
            if (records % 100 == 0) {
                std::this_thread::yield();
                if (token.stop_requested())
                    throw Platform::OperationCanceledException();
            }
            ++records;
        }
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        const float mins = static_cast<float>(records) / 60.0f / 60.0f;
        const float rate = static_cast<float>(records) / static_cast<float>(ms + 1) * 1000.0f;
        m_logger.LogInformation("processed {numRecords} IBT telemetry records ({minsOfData} mins worth of session "
                                "data), in {milliseconds}ms. ({rate} recs/sec)",
                                records, RoundHalfEven(mins, 2), static_cast<std::int64_t>(ms), RoundHalfEven(rate, 1));
        return records;
    } catch (...) {
        const auto e = std::current_exception();
        if (IsCancellation(e) && token.stop_requested()) {
            m_logger.LogDebug("IBT data processing cancelled after {numRecords} records", records);
            return records;
        }
        if (IsSyncFault(e)) {
            m_logger.LogDebug("Synchronous telemetry handler threw after {numRecords} records; faulting monitoring",
                              records);
            throw;
        }
        m_logger.LogError(e, "Error playing IBT file after {numRecords} records", records);
        m_errors->TryWrite(e);
        throw;
    }
}

// ---- session information ---------------------------------------------------------------------------------------

void TelemetryClientCore::ProcessSessionInfoChannel(std::stop_token token) {
    m_logger.LogDebug("Session info processor started");
    try {
        for (;;) {
            std::optional<std::string> text;
            try {
                text = m_parseBacklog->Read(token);
            } catch (const Platform::OperationCanceledException&) {
                if (!token.stop_requested())
                    throw;
                m_logger.LogDebug("Session info processor cancelled");
                break;
            }
            if (!text)
                break;
            try {
                // One copy of the text for the raw queue, its handler and the parser alike.
                const SharedText shared = std::make_shared<const std::string>(std::move(*text));
                text.reset();
                m_rawSessionData->TryWrite(shared);
                if (m_parseSessionInfo)
                    if (auto model = ParseSessionInfo(*shared))
                        m_sessionData->TryWrite(std::move(*model));
            } catch (...) {
                m_logger.LogError(std::current_exception(), "Error processing session info");
                m_errors->TryWrite(std::current_exception());
            }
        }
    } catch (...) {
        m_logger.LogError(std::current_exception(), "Unexpected error in session info processor");
        m_errors->TryWrite(std::current_exception());
        throw;
    }
    m_logger.LogDebug("Session info processor ended");
}

std::optional<YamlParsing::TelemetrySessionInfo> TelemetryClientCore::ParseSessionInfo(const std::string& yaml) {
    const auto sizeBytes = static_cast<std::int32_t>(std::min<std::size_t>(yaml.size(), INT32_MAX));
    const auto t0 = std::chrono::steady_clock::now();
    const auto elapsedTicks = [&] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count() /
               100;
    };
    try {
        auto result = m_parser->Parse<YamlParsing::TelemetrySessionInfo>(yaml);
        const std::int64_t ticks = elapsedTicks();
        m_metrics->SessionInfo().RecordProcessed(ticks, sizeBytes, result.ParseAttemptsRequired);
        m_logger.LogDebug("sessionInfo deserialize complete. required {attempts} attempts. ({elapsedMs}ms)",
                          result.ParseAttemptsRequired, ticks / 10'000);
        return std::move(result.Model);
    } catch (...) {
        const auto e = std::current_exception();
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& error) {
            m_metrics->SessionInfo().RecordFailed(elapsedTicks(), sizeBytes, error);
        } catch (...) {
        }
        m_logger.LogError(e, "error deserializing or sending sessionTelemetryInfo event");
        m_errors->TryWrite(e);
        return std::nullopt;
    }
}

// ---- variables and connection ---------------------------------------------------------------------------------

std::shared_ptr<const std::vector<TelemetryVariable>> TelemetryClientCore::GetTelemetryVariables() {
    if (m_disposed)
        throw Platform::ObjectDisposedException("TelemetryClient");
    const auto headers = m_provider->VarHeaders();
    if (const auto cached = CachedVariables(); cached && headers && cached->Key == headers)
        return cached->List;
    if (!headers) {
        m_logger.LogDebug("Telemetry variable headers not available yet");
        return std::make_shared<const std::vector<TelemetryVariable>>();
    }
    std::lock_guard lock(m_variablesLock);
    auto cached = CachedVariables();
    if (!cached || cached->Key != headers) {
        try {
            cached = std::make_shared<const VariablesCache>(VariablesCache{headers, BuildTelemetryVariablesList(*headers)});
            std::lock_guard cacheLock(m_variablesCacheMutex);
            m_variables = cached;
        } catch (const Platform::ObjectDisposedException&) {
            throw;
        } catch (...) {
            m_logger.LogError(std::current_exception(), "Error retrieving telemetry variables");
            throw;
        }
    }
    return cached->List;
}

std::shared_ptr<const std::vector<TelemetryVariable>>
TelemetryClientCore::BuildTelemetryVariablesList(const DataProviders::VarHeaderDictionary& headers) {
    auto list = std::make_shared<std::vector<TelemetryVariable>>();
    list->reserve(headers.Count());
    for (const auto& h : headers.Headers()) {
        try {
            list->push_back(TelemetryVariable{DataProviders::DataProviderBase::GetClrType(h.VarType(), h.count),
                                              h.count, h.countAsTime != 0, h.Name(), h.Desc(), h.Unit()});
        } catch (...) {
            m_logger.LogWarning(std::current_exception(), "Error processing telemetry variable header");
        }
    }
    // Ordinal and case-sensitive: by byte, so every upper-case letter sorts before every lower-case one.
    std::sort(list->begin(), list->end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
    return list;
}

bool TelemetryClientCore::IsConnected() const noexcept {
    return m_initialised.load(std::memory_order_acquire) && m_connected.load(std::memory_order_acquire);
}

std::int64_t TelemetryClientCore::TornCopies() const noexcept {
    return m_live ? m_live->TornCopies() : 0;
}

std::int64_t TelemetryClientCore::MissedTicks() const noexcept {
    return m_live ? m_live->TotalMissedTicks() : 0;
}

// ---- shutdown ---------------------------------------------------------------------------------------------

void TelemetryClientCore::DisposeAsync() {
    if (m_disposed)
        return;
    struct MarkDisposed {
        std::atomic<bool>& Flag;
        ~MarkDisposed() { Flag = true; }
    } mark{m_disposed};
    try {
        Shutdown();
    } catch (...) {
        m_logger.LogError(std::current_exception(), "Error during disposal");
        throw;
    }
}

void TelemetryClientCore::Shutdown() {
    m_logger.LogDebug("Shutting down");
    m_logger.LogDebug("Monitor completion - shutting down processing tasks");
    std::shared_ptr<TaskOutcome> data, session;
    {
        std::lock_guard lock(m_tasksMutex);
        if (m_processing && !m_processing->stop_requested()) {
            m_logger.LogDebug("Cancelling internal processing token");
            m_processing->request_stop();
        }
        data = m_dataOutcome;
        session = m_sessionOutcome;
    }
    std::exception_ptr remembered;
    if (data || session) {
        const auto deadline = std::chrono::steady_clock::now() + kShutdownWait;
        const bool inTime = (!data || data->WaitUntil(deadline)) && (!session || session->WaitUntil(deadline));
        if (inTime) {
            for (const auto& outcome : {data, session}) {
                if (!outcome || !outcome->Error || IsCancellation(outcome->Error))
                    continue;
                if (IsSyncFault(outcome->Error)) {
                    m_logger.LogDebug(InnerOfSyncFault(outcome->Error),
                                      "Synchronous telemetry handler fault already reported by Monitor()");
                    continue;
                }
                if (!remembered) {
                    m_logger.LogError(outcome->Error, "Error shutting down main processing task");
                    remembered = outcome->Error;
                }
            }
        }
    }
    CompleteAllChannels(nullptr);
    m_connected = false;
    // The tasks have ended (or are past their time-out and no longer log through these): the counts held back
    // are written now.
    if (!data || data->IsFinished()) {
        m_liveErrorLog.Flush(m_logger);
        m_sessionTextLog.Flush(m_logger);
    }
    m_provider->DisposeAsync();
    m_metrics->DisposeAsync();
    {
        std::lock_guard lock(m_tasksMutex);
        m_processing.reset();
    }
    m_logger.LogDebug("Shutdown completed");
    if (remembered)
        std::rethrow_exception(remembered);
}

} // namespace detail
} // namespace Tallowmere::Corvexa
