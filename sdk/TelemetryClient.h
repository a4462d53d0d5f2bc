#pragma once
// The single entry into the telemetry SDK. One client per source run: construct it for the live feed (no
// IBTOptions) or for one recorded file, call `Monitor` once with the handlers, ask for the variable list at any
// time, and dispose it at the end.
//
//     TelemetryClient<DynamicTelemetryData> client(logger, std::nullopt, IBTOptions{path});
//     TelemetryHandlers<DynamicTelemetryData> handlers;
//     handlers.OnTelemetryUpdate = [&](const DynamicTelemetryData&) { ... };
//     const int records = client.Monitor(handlers, stopToken);   // blocks until the file is played or stopped
//     client.DisposeAsync();
//
// `Monitor` returns the number of records (file) or samples (live) processed; a cancelled token is a normal end;
// a failing handler or acquisition makes it throw. Handlers run on threads of their own, one item at a time per
// handler. `GetTelemetryVariables` and `IsConnected` may be called from any thread, also from a handler.
#include "sdk/client/StampedSample.h"
#include "sdk/client/TelemetryClientCore.h"
#include "sdk/client/TelemetryDataAccessor.h"
#include "sdk/client/TelemetryHandlers.h"
#include "sdk/sim_control/LazySimController.h"

namespace Tallowmere::Corvexa {

template <typename T> class TelemetryClient final : public detail::TelemetryClientCore {
public:
    /// Throws FileNotFoundException "IBT file [path] not found" when the file options name no file, and
    /// ArgumentException when the path does not end in ".ibt". Opens nothing and starts nothing.
    TelemetryClient(Platform::Logging::Logger logger, std::optional<ClientOptions> options = std::nullopt,
                    std::optional<IBTOptions> fileOptions = std::nullopt)
        : TelemetryClientCore(logger, options, std::move(fileOptions)),
          m_samples(std::make_shared<SampleChannel>(60, [metrics = Metrics()](StampedSample<T>&&) {
              if (metrics)
                  metrics->Telemetry().ConsumerOverflow(1);
          })),
          m_accessor(logger, TelemetryDataAccessor<T>::CompilePropertyAccessors()),
          // The controller logs through the client's logger, which discards everything when it has no sink.
          m_simControl([this, folder = options ? options->BroadcastFolder : std::string()] {
              return std::make_unique<SimControl::SimController>(
                  SimControl::SimController::CreateSender(Logger(), [this] { return IsConnected(); }, folder));
          }) {}

    ~TelemetryClient() override {
        try {
            DisposeAsync();
        } catch (const std::exception&) {
            // Logged by the disposal; a destructor never throws.
        }
    }

    /// Runs monitoring until the file has been played, `token` is cancelled or something fails. At most once per
    /// client: a second call throws InvalidOperationException. In the synchronous delivery mode
    /// `OnTelemetryUpdate` must be set.
    std::int32_t Monitor(const TelemetryHandlers<T>& handlers, std::stop_token token = {}) {
        if (DeliveryMode() == TelemetryDeliveryMode::Synchronous && !handlers.OnTelemetryUpdate)
            throw Platform::InvalidOperationException(
                "TelemetryDeliveryMode.Synchronous requires OnTelemetryUpdate to be set.");
        BeginMonitor();
        std::vector<HandlerLoop> loops;
        if (handlers.OnTelemetryUpdate) {
            if (DeliveryMode() == TelemetryDeliveryMode::Synchronous) {
                m_syncHandler = handlers.OnTelemetryUpdate;
            } else {
                // The loop holds the queue and the metrics, never the client, so it may outlive a time-out.
                loops.push_back([channel = m_samples, metrics = Metrics(), handler = handlers.OnTelemetryUpdate] {
                    SampleStream stream(channel, metrics, {});
                    while (auto item = stream.Next())
                        handler(item->Sample);
                });
            }
        }
        if (handlers.OnSessionDataUpdate)
            loops.push_back([stream = SessionData(), handler = handlers.OnSessionDataUpdate]() mutable {
                while (auto item = stream.Next())
                    handler(*item);
            });
        if (handlers.OnRawSessionDataUpdate)
            loops.push_back([stream = GetRawSessionDataEnumerable(), handler = handlers.OnRawSessionDataUpdate]() mutable {
                while (auto item = stream.Next())
                    handler(**item);
            });
        if (handlers.OnConnectStateChanged)
            loops.push_back([stream = GetConnectStatesEnumerable(), handler = handlers.OnConnectStateChanged]() mutable {
                while (auto item = stream.Next())
                    handler(*item);
            });
        if (handlers.OnError)
            loops.push_back([stream = GetErrorsEnumerable(), handler = handlers.OnError]() mutable {
                while (auto item = stream.Next())
                    handler(*item);
            });
        return RunMonitoring(std::move(loops), static_cast<bool>(handlers.OnSessionDataUpdate), std::move(token));
    }

    /// The sample stream, which also times each hand-off and the consumer's work on it.
    class SampleStream {
    public:
        SampleStream(std::shared_ptr<Platform::Channels::BoundedChannel<StampedSample<T>>> channel,
                     std::shared_ptr<Metrics::MetricsService> metrics, std::stop_token token)
            : m_inner(std::move(channel), std::move(token)), m_metrics(std::move(metrics)) {}
        SampleStream(SampleStream&&) noexcept = default;
        ~SampleStream() { Consumed(); }

        std::optional<StampedSample<T>> Next(std::stop_token token = {}) {
            Consumed();
            auto item = m_inner.Next(std::move(token));
            if (item && m_metrics) {
                m_acquired = item->AcquiredTimestamp;
                m_handoff = m_metrics->Telemetry().RecordHandoff(m_acquired);
                m_pending = true;
            }
            return item;
        }

    private:
        void Consumed() noexcept {
            if (m_pending && m_metrics)
                m_metrics->Telemetry().RecordConsumed(m_acquired, m_handoff);
            m_pending = false;
        }
        detail::ChannelStream<StampedSample<T>> m_inner;
        std::shared_ptr<Metrics::MetricsService> m_metrics;
        std::int64_t m_acquired = 0;
        std::int64_t m_handoff = 0;
        bool m_pending = false;
    };

    SampleStream GetStampedTelemetryDataEnumerable(std::stop_token token = {}) {
        return SampleStream(m_samples, Metrics(), std::move(token));
    }

    Platform::Channels::BoundedChannel<StampedSample<T>>& StampedTelemetryDataQueue() noexcept { return *m_samples; }

    /// The simulator controller, made on the first call from any thread: its commands go to the simulator
    /// through the platform's broadcast, and warn in the client's log while `IsConnected` is false. It belongs
    /// to the client; do not use it after the client is gone. Throws IOException when the sender cannot be prepared.
    SimControl::SimController& SimControl() { return m_simControl.Get(); }

protected:
    void AcquireSample(std::int64_t acquired) override {
        StampedSample<T> stamped{GetTelemetryDataSample(), acquired};
        if (DeliveryMode() != TelemetryDeliveryMode::Synchronous) {
            m_samples->TryWrite(std::move(stamped));
            return;
        }
        if (!m_syncHandler)
            return;
        auto* metrics = Metrics().get();
        const std::int64_t handoff = metrics ? metrics->Telemetry().RecordHandoff(stamped.AcquiredTimestamp) : 0;
        struct Consumed {
            Metrics::MetricsService* Metrics;
            std::int64_t Acquired, Handoff;
            ~Consumed() {
                if (Metrics)
                    Metrics->Telemetry().RecordConsumed(Acquired, Handoff);
            }
        } consumed{metrics, stamped.AcquiredTimestamp, handoff};
        try {
            m_syncHandler(stamped.Sample);
        } catch (...) {
            throw SyncHandlerFaultException(std::current_exception());
        }
    }

    void CompleteSampleQueue(std::exception_ptr error) override { m_samples->Complete(std::move(error)); }

private:
    using SampleChannel = Platform::Channels::BoundedChannel<StampedSample<T>>;

    T GetTelemetryDataSample() {
        auto* metrics = Metrics().get();
        const std::int64_t start = metrics ? metrics->Telemetry().StartTiming() : 0;
        try {
            T sample = m_accessor.CreateTelemetryDataSample(Provider());
            if (metrics)
                metrics->Telemetry().RecordProcessed(start);
            return sample;
        } catch (const std::exception& e) {
            if (metrics)
                metrics->Telemetry().RecordFailed(start, e);
            throw;
        }
    }

    std::shared_ptr<SampleChannel> m_samples;
    TelemetryDataAccessor<T> m_accessor;
    std::function<void(const T&)> m_syncHandler;
    SimControl::LazySimController m_simControl;
};

} // namespace Tallowmere::Corvexa
