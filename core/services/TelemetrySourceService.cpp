#include "core/services/TelemetrySourceService.h"

#include "core/models/TelemetryVariableInfo.h"

#include "sdk/TelemetryClient.h"
#include "sdk/data_providers/DataProviderBase.h"
#include "sdk/client/DynamicTelemetryData.h"

#include "platform/Exceptions.h"

#include <condition_variable>
#include <filesystem>
#include <utility>

namespace Quorvane::Core::Services {

using namespace Tallowmere::Corvexa;
using Client = TelemetryClient<DynamicTelemetryData>;

namespace {

std::optional<std::string> Text(const std::shared_ptr<const std::string>& value) {
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

std::shared_ptr<const std::string> Hold(std::optional<std::string> value) {
    return value ? std::make_shared<const std::string>(std::move(*value)) : nullptr;
}

// Waits until `token` is cancelled or `timeout` passes; true when it was cancelled.
bool WaitCancelled(std::stop_token token, std::optional<std::chrono::milliseconds> timeout) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    if (timeout)
        return cv.wait_for(lock, token, *timeout, [] { return false; }) || token.stop_requested();
    cv.wait(lock, token, [] { return false; });
    return true;
}

std::string MessageOf(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "unknown error";
    }
}

// What the handlers of one run share. They hold it by shared pointer, so it outlives every one of them: a
// handler that returns only after the client stopped waiting for it (after 5 s) still finds its flags and
// stop source, and a handler that starts after the run ended does nothing. The client itself is reached only
// while the run has not ended, under the gate: the run disposes it right after `End`.
struct RunState {
    explicit RunState(Client& client) : m_client(&client) {}

    std::stop_source Stop;                  // a file run: cancelled once both items are published
    std::atomic<bool> VariablesDone{false}; // a file run: the variable list is published
    std::atomic<bool> TextDone{false};      // a file run: the session text is published
    std::atomic<bool> Wanted{true};         // a live run: publish the list on the next sample

    bool Running() {
        std::lock_guard lock(m_gate);
        return m_client != nullptr;
    }
    /// The client's variable list, or null once the run has ended.
    std::shared_ptr<const std::vector<TelemetryVariable>> Variables() {
        std::lock_guard lock(m_gate);
        return m_client ? m_client->GetTelemetryVariables() : nullptr;
    }
    void StopWhenComplete() {
        if (VariablesDone && TextDone)
            Stop.request_stop();
    }
    void End() {
        std::lock_guard lock(m_gate);
        m_client = nullptr;
    }

private:
    std::mutex m_gate;
    Client* m_client;
};

// A file run's log: warnings and errors that carry an exception are held back until the run ends, and those
// about the run's own failure are then dropped. The SDK reports a file it refuses on each of its layers
// (playback, processing, shutdown, disposal) and through its error handler, and the run reports it once more
// as its failure: that last line is the one kept. A run lasts as long as reading its file's first record.
class FileRunLogSink final : public Platform::Logging::ILogSink {
public:
    explicit FileRunLogSink(std::shared_ptr<ILogSink> next) : m_next(std::move(next)) {}

    bool IsEnabled(Platform::Logging::LogLevel level, std::string_view category) const noexcept override {
        return m_next && m_next->IsEnabled(level, category);
    }
    void Emit(const Platform::Logging::LogEvent& event) override {
        if (event.Exception && event.Level >= Platform::Logging::LogLevel::Warning) {
            std::lock_guard lock(m_lock);
            if (!m_released && m_held.size() < MaxHeld) {
                m_held.push_back(event);
                return;
            }
        }
        m_next->Emit(event);
    }
    /// Writes what was held back but the events about `failure` (none: everything); later events pass on.
    void Release(const std::exception_ptr& failure) {
        std::vector<Platform::Logging::LogEvent> held;
        {
            std::lock_guard lock(m_lock);
            m_released = true;
            held = std::move(m_held);
        }
        for (const auto& event : held)
            if (!failure || event.Exception != failure)
                m_next->Emit(event);
    }

private:
    static constexpr std::size_t MaxHeld = 64;
    std::shared_ptr<ILogSink> m_next;
    std::mutex m_lock;
    std::vector<Platform::Logging::LogEvent> m_held;
    bool m_released = false;
};

// Runs `body` and then ends the run and disposes its client, whatever the outcome. A disposal failure is the
// run's failure unless the run failed already (it then repeats the same error).
void RunWithClient(Client& client, RunState& run, const std::function<void()>& body) {
    try {
        body();
    } catch (...) {
        run.End();
        try {
            client.DisposeAsync();
        } catch (...) {
        }
        throw;
    }
    run.End();
    client.DisposeAsync();
}

} // namespace

TelemetrySourceService::TelemetrySourceService(Platform::Logging::Logger logger,
                                               std::optional<ClientOptions> liveOptions)
    : m_logger(std::move(logger)), m_liveOptions(std::move(liveOptions)),
      m_variables(std::make_shared<const std::vector<Models::TelemetryVariableInfo>>()) {}

TelemetrySourceService::~TelemetrySourceService() { StopAndJoin(); }

std::optional<std::string> TelemetrySourceService::FilePath() const {
    std::lock_guard lock(m_valuesLock);
    return Text(m_filePath);
}
std::optional<std::string> TelemetrySourceService::ErrorMessage() const {
    std::lock_guard lock(m_valuesLock);
    return Text(m_errorMessage);
}
VariableList TelemetrySourceService::Variables() const {
    std::lock_guard lock(m_valuesLock);
    return m_variables;
}
std::optional<std::string> TelemetrySourceService::SessionYaml() const { return Text(SharedSessionYaml()); }
std::shared_ptr<const std::string> TelemetrySourceService::SharedSessionYaml() const {
    std::lock_guard lock(m_valuesLock);
    return m_sessionYaml;
}
std::optional<std::string> TelemetrySourceService::SessionYamlNotice() const {
    std::lock_guard lock(m_valuesLock);
    return Text(m_sessionYamlNotice);
}

void TelemetrySourceService::OnClientError(Platform::Logging::Logger logger, const std::exception_ptr& error,
                                           const std::optional<std::string>& path) {
    if (path)
        logger.LogWarning(error, "telemetry SDK error reading {File}", *path);
    else
        logger.LogWarning(error, "telemetry SDK error");
    const std::string message = MessageOf(error);
    if (message != DataProviders::DataProviderBase::SessionInfoTooLargeMessage)
        return;
    {
        std::lock_guard lock(m_valuesLock);
        m_sessionYaml = nullptr;
        m_sessionYamlNotice = std::make_shared<const std::string>(message);
    }
    SessionYamlChanged.Raise(*this);
}

void TelemetrySourceService::Request(std::optional<std::string> path) {
    std::lock_guard lock(m_gate);
    m_requested = std::move(path);
    if (m_run)
        m_run->request_stop();
}

void TelemetrySourceService::ExecuteAsync(std::stop_token stoppingToken) {
    while (!stoppingToken.stop_requested()) {
        std::optional<std::string> requested;
        std::stop_token runToken;
        {
            std::lock_guard lock(m_gate);
            requested = m_requested;
            m_run.emplace();
            runToken = m_run->get_token();
        }
        // The run's source is cancelled by a newer request or by the stop.
        std::stop_callback linked(stoppingToken, [this] {
            std::lock_guard lock(m_gate);
            if (m_run)
                m_run->request_stop();
        });
        try {
            if (requested) {
                RunFileAsync(*requested, runToken);
                WaitCancelled(runToken, std::nullopt);
            } else {
                RunLiveAsync(runToken);
                WaitCancelled(runToken, LiveRestartDelay);
            }
        } catch (...) {
            const auto failure = std::current_exception();
            bool cancelled = false;
            try {
                std::rethrow_exception(failure);
            } catch (const Platform::OperationCanceledException&) {
                cancelled = runToken.stop_requested();
            } catch (...) {
            }
            if (cancelled)
                continue;
            m_logger.LogError(failure, "telemetry source failed ({Source})", requested ? *requested : std::string("live"));
            if (requested)
                SetState(SourceKind::File, requested, SourceStatus::Error, MessageOf(failure));
            else
                SetState(SourceKind::Live, std::nullopt, SourceStatus::Error, MessageOf(failure));
            WaitCancelled(runToken, std::nullopt);
        }
    }
}

void TelemetrySourceService::RunFileAsync(const std::string& path, std::stop_token token) {
    SetState(SourceKind::File, path, SourceStatus::Loading, std::nullopt);
    Publish(std::make_shared<const std::vector<Models::TelemetryVariableInfo>>(), std::nullopt);
    // Only where nothing exists: a folder, FIFO or device of that name fails when the client opens it, with
    // its own message.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        throw Platform::FileNotFoundException("The telemetry file could not be found.", path);

    const auto log = std::make_shared<FileRunLogSink>(m_logger.Sink());
    const Platform::Logging::Logger logger(m_logger.Category(), log);
    try {
        RunFile(path, token, logger);
    } catch (...) {
        log->Release(std::current_exception());
        throw;
    }
    log->Release(nullptr);
}

void TelemetrySourceService::RunFile(const std::string& path, const std::stop_token& token,
                                     const Platform::Logging::Logger& logger) {
    Client client(logger, std::nullopt, IBTOptions{path, IBTOptions::Unpaced});
    const auto run = std::make_shared<RunState>(client);
    RunWithClient(client, *run, [&] {
        std::stop_callback linked(token, [run] { run->Stop.request_stop(); });
        TelemetryHandlers<DynamicTelemetryData> handlers;
        handlers.OnTelemetryUpdate = [this, run](const DynamicTelemetryData&) {
            if (run->VariablesDone)
                return;
            const auto list = run->Variables();
            if (!list)
                return;
            PublishVariables(*list);
            run->VariablesDone = true;
            run->StopWhenComplete();
        };
        handlers.OnRawSessionDataUpdate = [this, run](const std::string& text) {
            if (run->TextDone || !run->Running())
                return;
            PublishYaml(text);
            run->TextDone = true;
            run->StopWhenComplete();
        };
        handlers.OnError = [this, run, path, logger](const std::exception_ptr& error) {
            if (run->Running())
                OnClientError(logger, error, path);
        };
        client.Monitor(handlers, run->Stop.get_token());
        if (token.stop_requested())
            throw Platform::OperationCanceledException();
        if (!run->VariablesDone && !run->TextDone)
            throw Platform::InvalidDataException("The file does not contain any telemetry.");
        m_logger.LogInformation("read {Count} variables from {File}", Variables()->size(), path);
        SetState(SourceKind::File, path, SourceStatus::Loaded, std::nullopt);
    });
}

void TelemetrySourceService::RunLiveAsync(std::stop_token token) {
    SetState(SourceKind::Live, std::nullopt, SourceStatus::WaitingForSim, std::nullopt);
    Publish(std::make_shared<const std::vector<Models::TelemetryVariableInfo>>(), std::nullopt);
    Client client(m_logger, m_liveOptions);
    const auto run = std::make_shared<RunState>(client);
    RunWithClient(client, *run, [&] {
        TelemetryHandlers<DynamicTelemetryData> handlers;
        handlers.OnConnectStateChanged = [this, run](const ConnectState& state) {
            if (!run->Running())
                return;
            m_logger.LogInformation("iRacing connection: {State}", ToString(state));
            run->Wanted = state == ConnectState::Connected;
            SetState(SourceKind::Live, std::nullopt,
                     state == ConnectState::Connected ? SourceStatus::Connected : SourceStatus::WaitingForSim,
                     std::nullopt);
        };
        handlers.OnTelemetryUpdate = [this, run](const DynamicTelemetryData&) {
            if (!run->Wanted)
                return;
            const auto list = run->Variables();
            if (!list || list->empty())
                return;
            run->Wanted = false;
            PublishVariables(*list);
        };
        handlers.OnRawSessionDataUpdate = [this, run](const std::string& text) {
            if (run->Running())
                PublishYaml(text);
        };
        handlers.OnError = [this, run](const std::exception_ptr& error) {
            if (run->Running())
                OnClientError(m_logger, error, std::nullopt);
        };
        client.Monitor(handlers, token);
    });
}

void TelemetrySourceService::SetState(SourceKind kind, std::optional<std::string> path, SourceStatus status,
                                      std::optional<std::string> message) {
    {
        std::lock_guard lock(m_gate);
        auto heldPath = Hold(std::move(path));
        auto heldMessage = Hold(std::move(message));
        m_kind = kind;
        m_status = status;
        std::lock_guard values(m_valuesLock);
        m_filePath = std::move(heldPath);
        m_errorMessage = std::move(heldMessage);
    }
    StateChanged.Raise(*this);
}

void TelemetrySourceService::PublishVariables(const std::vector<TelemetryVariable>& variables) {
    auto list = std::make_shared<std::vector<Models::TelemetryVariableInfo>>();
    list->reserve(variables.size());
    for (const auto& v : variables)
        list->push_back(Models::TelemetryVariableInfo::From(v));
    {
        std::lock_guard lock(m_valuesLock);
        m_variables = std::move(list);
    }
    VariablesChanged.Raise(*this);
}

void TelemetrySourceService::PublishYaml(std::string text) {
    auto held = std::make_shared<const std::string>(std::move(text));
    std::shared_ptr<const std::string> previous;
    {
        std::lock_guard lock(m_valuesLock);
        previous = std::exchange(m_sessionYaml, std::move(held));
        m_sessionYamlNotice = nullptr;
    }
    previous.reset(); // the old text is freed outside the lock
    SessionYamlChanged.Raise(*this);
}

void TelemetrySourceService::Publish(VariableList variables, std::optional<std::string> text) {
    auto held = Hold(std::move(text));
    {
        std::lock_guard lock(m_valuesLock);
        m_variables = std::move(variables);
        m_sessionYaml = std::move(held);
        m_sessionYamlNotice = nullptr;
    }
    VariablesChanged.Raise(*this);
    SessionYamlChanged.Raise(*this);
}

} // namespace Quorvane::Core::Services
