#pragma once
// A small metrics API: named meters with counters and histograms, measurement tags, bucket-boundary advice
// for histograms, and listeners that attach from outside.
//
// - A meter (name, version, tags) creates instruments and owns them; instruments are shared, so recording
// through
//   one stays safe after its meter is disposed or gone (it then does nothing).
// - An instrument is enabled while at least one listener has enabled it. Recording on a disabled instrument
// is
//   one relaxed atomic load; recording is safe from any number of threads.
// - A listener learns of every instrument (existing ones when it starts, new ones as they are made) through
//   `InstrumentPublished`, enables those it wants, and receives their measurements on the recording thread.
//   Once `Dispose` returns, its callbacks are not running and will not run again (except a callback that
//   disposes its own listener, which just stops further calls).
// - A meter factory hands out meters it owns: disposing such a meter directly has no effect; the factory
//   disposes its meters when it goes.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace Platform::Metrics {

using TagValue = std::variant<std::string, std::int64_t, double, bool>;

struct Tag {
    std::string Key;
    TagValue Value;
    friend bool operator==(const Tag&, const Tag&) = default;
};

using TagList = std::vector<Tag>;

enum class InstrumentKind { Counter, Histogram };

struct MeterOptions {
    std::string Name;
    std::string Version;
    TagList Tags;
    friend bool operator==(const MeterOptions&, const MeterOptions&) = default;
};

template <typename T> struct InstrumentAdvice {
    /// Suggested upper bounds of a histogram's buckets, strictly increasing.
    std::optional<std::vector<T>> HistogramBucketBoundaries;
};

class Instrument;
class Meter;
struct SubscriptionAccess;
class MeterListener;
class MeterFactory;

namespace detail {
struct ListenerCore;
using Subscribers = std::vector<std::shared_ptr<ListenerCore>>;
void Deliver(ListenerCore& core, const Instrument& instrument, std::int64_t value, std::span<const Tag> tags);
void Deliver(ListenerCore& core, const Instrument& instrument, double value, std::span<const Tag> tags);
} // namespace detail

/// Base of counters and histograms. Identity and description are fixed at creation.
class Instrument : public std::enable_shared_from_this<Instrument> {
public:
    virtual ~Instrument() = default;
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    const std::string& Name() const noexcept { return m_name; }
    const std::string& Unit() const noexcept { return m_unit; }
    const std::string& Description() const noexcept { return m_description; }
    const TagList& Tags() const noexcept { return m_tags; }
    InstrumentKind Kind() const noexcept { return m_kind; }
    /// Whether measurements are integral (int64) or floating (double).
    bool IsIntegral() const noexcept { return m_integral; }
    /// The meter's name, version and tags; kept by the instrument, so valid after the meter has gone.
    const MeterOptions& MeterInfo() const noexcept { return *m_meter; }

    /// True while at least one listener receives this instrument's measurements.
    bool Enabled() const noexcept { return m_enabled.load(std::memory_order_relaxed); }

protected:
    Instrument(std::shared_ptr<const MeterOptions> meter, InstrumentKind kind, bool integral,
               std::string name, std::string unit, std::string description, TagList tags);

    template <typename T> void Publish(T value, std::span<const Tag> tags) const {
        if (!Enabled())
            return;
        std::shared_ptr<const detail::Subscribers> subscribers;
        {
            std::lock_guard lock(m_subscribersMutex);
            subscribers = m_subscribers;
        }
        if (!subscribers)
            return;
        for (const auto& core : *subscribers)
            detail::Deliver(*core, *this, value, tags);
    }

private:
    friend class Meter;
    friend class MeterListener;
    friend struct SubscriptionAccess;

    std::shared_ptr<const MeterOptions> m_meter;
    InstrumentKind m_kind;
    bool m_integral;
    std::string m_name;
    std::string m_unit;
    std::string m_description;
    TagList m_tags;
    std::atomic<bool> m_enabled{false};
    // Replaced whole under the registry lock; recording copies it under its own small lock, taken only while
    // the instrument is enabled.
    mutable std::mutex m_subscribersMutex;
    std::shared_ptr<const detail::Subscribers> m_subscribers;
    bool m_published = false; // under the registry lock
};

template <typename T>
concept MeasurementValue = std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>;

/// A monotonic sum.
template <MeasurementValue T> class Counter final : public Instrument {
public:
    void Add(T delta) const { Publish(delta, {}); }
    void Add(T delta, std::span<const Tag> tags) const { Publish(delta, tags); }

    Counter(std::shared_ptr<const MeterOptions> meter, std::string name, std::string unit,
            std::string description, TagList tags)
        : Instrument(std::move(meter), InstrumentKind::Counter, std::is_same_v<T, std::int64_t>,
                     std::move(name), std::move(unit), std::move(description), std::move(tags)) {}
};

/// A distribution of recorded values, with optional bucket advice for whoever aggregates it.
template <MeasurementValue T> class Histogram final : public Instrument {
public:
    void Record(T value) const { Publish(value, {}); }
    void Record(T value, std::span<const Tag> tags) const { Publish(value, tags); }
    const InstrumentAdvice<T>& Advice() const noexcept { return m_advice; }

    Histogram(std::shared_ptr<const MeterOptions> meter, std::string name, std::string unit,
              std::string description, TagList tags, InstrumentAdvice<T> advice);

private:
    InstrumentAdvice<T> m_advice;
};

/// A named group of instruments. Thread-safe.
class Meter {
public:
    explicit Meter(MeterOptions options);
    Meter(std::string name, std::string version = {}, TagList tags = {});
    /// Disposes the meter (also one a factory owns, since the object is going).
    ~Meter();
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;

    const std::string& Name() const noexcept { return m_options->Name; }
    const std::string& Version() const noexcept { return m_options->Version; }
    const TagList& Tags() const noexcept { return m_options->Tags; }
    /// Whether a factory owns this meter.
    bool IsFactoryOwned() const noexcept { return m_factoryOwned; }

    template <MeasurementValue T>
    std::shared_ptr<Counter<T>> CreateCounter(std::string name, std::string unit = {},
                                              std::string description = {}, TagList tags = {}) {
        auto counter = std::make_shared<Counter<T>>(m_options, std::move(name), std::move(unit),
                                                    std::move(description), std::move(tags));
        Register(counter);
        return counter;
    }

    /// Throws Platform::ArgumentException when the advised boundaries are not strictly increasing.
    template <MeasurementValue T>
    std::shared_ptr<Histogram<T>> CreateHistogram(std::string name, std::string unit = {},
                                                  std::string description = {}, TagList tags = {},
                                                  InstrumentAdvice<T> advice = {}) {
        auto histogram =
            std::make_shared<Histogram<T>>(m_options, std::move(name), std::move(unit),
                                           std::move(description), std::move(tags), std::move(advice));
        Register(histogram);
        return histogram;
    }

    /// Disables every instrument for good and tells their listeners (`MeasurementsCompleted`). No effect on a
    /// factory-owned meter; its factory disposes it. Idempotent.
    void Dispose();

private:
    friend class MeterFactory;
    friend class MeterListener;
    void Register(const std::shared_ptr<Instrument>& instrument);
    void DisposeCore();

    std::shared_ptr<const MeterOptions> m_options;
    bool m_factoryOwned = false;
    bool m_disposed = false;                                // under the registry lock
    std::vector<std::shared_ptr<Instrument>> m_instruments; // under the registry lock
};

/// Hands out meters. The factory owns what it creates.
class IMeterFactory {
public:
    virtual ~IMeterFactory() = default;
    /// The meter for these options: the same meter again for equal options, while the factory lives.
    virtual std::shared_ptr<Meter> Create(const MeterOptions& options) = 0;
};

class MeterFactory final : public IMeterFactory {
public:
    MeterFactory() = default;
    /// Disposes every meter it made.
    ~MeterFactory() override;
    MeterFactory(const MeterFactory&) = delete;
    MeterFactory& operator=(const MeterFactory&) = delete;

    std::shared_ptr<Meter> Create(const MeterOptions& options) override;
    void Dispose();

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<Meter>> m_meters;
    bool m_disposed = false;
};

/// Receives measurements of the instruments it enables. Set the callbacks before `Start`.
class MeterListener {
public:
    using Int64Callback = std::function<void(const Instrument&, std::int64_t, std::span<const Tag>)>;
    using DoubleCallback = std::function<void(const Instrument&, double, std::span<const Tag>)>;

    MeterListener();
    /// Disposes the listener.
    ~MeterListener();
    MeterListener(const MeterListener&) = delete;
    MeterListener& operator=(const MeterListener&) = delete;

    /// Called for each instrument once the listener has started: those existing at `Start`, then each new
    /// one. Runs under the metrics registry's lock: it may enable or disable instruments, but must not wait
    /// on another thread that creates instruments or meters.
    std::function<void(Instrument&, MeterListener&)> InstrumentPublished;
    /// Called when an instrument this listener enabled stops reporting to it: its meter was disposed, it was
    /// disabled, or the listener is disposed.
    std::function<void(Instrument&)> MeasurementsCompleted;

    /// The callback for measurements of type T (std::int64_t or double), on the recording thread.
    template <MeasurementValue T, typename F> void SetMeasurementEventCallback(F&& callback) {
        if constexpr (std::is_same_v<T, std::int64_t>)
            SetInt64Callback(Int64Callback(std::forward<F>(callback)));
        else
            SetDoubleCallback(DoubleCallback(std::forward<F>(callback)));
    }

    void Start();
    /// Starts delivering this instrument's measurements. No effect on an instrument of a disposed meter or
    /// after the listener was disposed.
    void EnableMeasurementEvents(Instrument& instrument);
    void DisableMeasurementEvents(Instrument& instrument);
    void Dispose();

private:
    void SetInt64Callback(Int64Callback callback);
    void SetDoubleCallback(DoubleCallback callback);
    std::shared_ptr<detail::ListenerCore> m_core;
};

} // namespace Platform::Metrics
