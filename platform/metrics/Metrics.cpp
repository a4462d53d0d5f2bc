/*
 * Connects meters and their instruments to listeners through one process-wide registry that is
 * never freed. A meter registers its instruments, and Register announces each one to every started
 * listener through InstrumentPublished. A listener that calls EnableMeasurementEvents is added to
 * the instrument's subscriber list, a copy-on-write snapshot changed only under the registry lock.
 * Deliver runs a listener's callback while counting it as in flight, so that
 * MeterListener::Dispose can wait for callbacks on other threads. Disposing either a meter or a
 * listener unsubscribes the affected pairs and reports each one through MeasurementsCompleted.
 */
#include "platform/metrics/Metrics.h"

#include "platform/Exceptions.h"

#include <algorithm>
#include <condition_variable>

namespace Platform::Metrics {

namespace detail {

struct ListenerCore {
    MeterListener* Owner = nullptr; // valid while registered (the listener unregisters before it goes)

    // Delivery state, under Mutex.
    std::mutex Mutex;
    std::condition_variable Idle;
    // The number of callbacks running right now. Dispose waits on Idle until the only ones left
    // are on its own thread.
    int InFlight = 0;
    bool Disposed = false;
    // The callbacks are held through shared_ptr so that a callback replaced or cleared
    // mid-delivery stays alive for the delivery that copied it.
    std::shared_ptr<const MeterListener::Int64Callback> OnInt64;
    std::shared_ptr<const MeterListener::DoubleCallback> OnDouble;

    // Under the registry lock.
    bool Started = false;
    // These are weak references, so a listener does not keep instruments alive. Dispose uses the
    // list to find the instruments it must leave.
    std::vector<std::weak_ptr<Instrument>> Enabled;
};

namespace {

struct Registry {
    // The lock is recursive because InstrumentPublished and MeasurementsCompleted run while it is
    // held. Those callbacks may call EnableMeasurementEvents or other registry operations on the
    // same thread.
    std::recursive_mutex Mutex;
    // Raw pointers: each meter removes itself in DisposeCore, which its destructor runs.
    std::vector<Meter*> Meters;
    std::vector<std::shared_ptr<ListenerCore>> Listeners;
};

// Never destroyed, so meters and listeners that outlive static destruction still find it.
Registry& TheRegistry() {
    static Registry* registry = new Registry();
    return *registry;
}

// The listeners whose callbacks this thread is running, so that a callback may dispose its own listener.
thread_local std::vector<const ListenerCore*> t_running;

template <typename T, typename Callback>
void DeliverWith(ListenerCore& core, const std::shared_ptr<const Callback> ListenerCore::*slot,
                 const Instrument& instrument, T value, std::span<const Tag> tags) {
    std::shared_ptr<const Callback> callback;
    {
        std::lock_guard lock(core.Mutex);
        // Delivery is skipped for a disposed listener, an unset callback slot, or an empty
        // std::function.
        if (core.Disposed || !(core.*slot) || !*(core.*slot))
            return;
        // The callback is copied and counted under the lock but invoked outside it, so the
        // callback may replace callbacks or dispose the listener without deadlocking on Mutex.
        callback = core.*slot;
        ++core.InFlight;
    }
    // The count is decremented and waiters woken in a destructor, so this happens even when the
    // callback throws.
    struct Done {
        ListenerCore& Core;
        ~Done() {
            t_running.pop_back();
            {
                std::lock_guard lock(Core.Mutex);
                --Core.InFlight;
            }
            Core.Idle.notify_all();
        }
    };
    t_running.push_back(&core);
    Done done{core};
    (*callback)(instrument, value, tags);
}

} // namespace

void Deliver(ListenerCore& core, const Instrument& instrument, std::int64_t value,
             std::span<const Tag> tags) {
    DeliverWith(core, &ListenerCore::OnInt64, instrument, value, tags);
}

void Deliver(ListenerCore& core, const Instrument& instrument, double value, std::span<const Tag> tags) {
    DeliverWith(core, &ListenerCore::OnDouble, instrument, value, tags);
}

} // namespace detail

namespace {

using detail::ListenerCore;
using detail::Subscribers;
using detail::TheRegistry;

} // namespace

// Subscription changes happen under the registry lock; recording reads the published snapshot without it.
struct SubscriptionAccess {
    static std::shared_ptr<const Subscribers> Current(const Instrument& instrument) {
        std::lock_guard lock(instrument.m_subscribersMutex);
        return instrument.m_subscribers;
    }
    static void Replace(Instrument& instrument, Subscribers next) {
        // This is read before next is moved into the snapshot. The flag is relaxed because the
        // snapshot is only read under its own mutex.
        bool any = !next.empty();
        // The new list is built outside the mutex, so the lock covers only the pointer swap.
        // Anyone holding the old snapshot keeps a consistent list.
        auto snapshot = std::make_shared<const Subscribers>(std::move(next));
        {
            std::lock_guard lock(instrument.m_subscribersMutex);
            instrument.m_subscribers = std::move(snapshot);
        }
        instrument.m_enabled.store(any, std::memory_order_relaxed);
    }
    static bool Add(Instrument& instrument, const std::shared_ptr<ListenerCore>& core) {
        auto current = Current(instrument);
        Subscribers next = current ? *current : Subscribers{};
        // A listener is subscribed at most once. A repeat enable returns false, so Enabled gets no
        // duplicate entry.
        if (std::find(next.begin(), next.end(), core) != next.end())
            return false;
        next.push_back(core);
        Replace(instrument, std::move(next));
        return true;
    }
    static bool Remove(Instrument& instrument, const ListenerCore* core) {
        auto current = Current(instrument);
        if (!current)
            return false;
        Subscribers next = *current;
        auto it = std::find_if(next.begin(), next.end(), [&](const auto& c) { return c.get() == core; });
        if (it == next.end())
            return false;
        next.erase(it);
        Replace(instrument, std::move(next));
        return true;
    }
    static void ForgetEnabled(ListenerCore& core, const Instrument* instrument) {
        // Expired weak pointers are pruned along with the named instrument.
        std::erase_if(core.Enabled, [&](const std::weak_ptr<Instrument>& w) {
            auto locked = w.lock();
            return !locked || locked.get() == instrument;
        });
    }
    static bool& Published(Instrument& instrument) { return instrument.m_published; }
};

Instrument::Instrument(std::shared_ptr<const MeterOptions> meter, InstrumentKind kind, bool integral,
                       std::string name, std::string unit, std::string description, TagList tags)
    : m_meter(std::move(meter)), m_kind(kind), m_integral(integral), m_name(std::move(name)),
      m_unit(std::move(unit)), m_description(std::move(description)), m_tags(std::move(tags)) {}

template <MeasurementValue T>
Histogram<T>::Histogram(std::shared_ptr<const MeterOptions> meter, std::string name, std::string unit,
                        std::string description, TagList tags, InstrumentAdvice<T> advice)
    : Instrument(std::move(meter), InstrumentKind::Histogram, std::is_same_v<T, std::int64_t>,
                 std::move(name), std::move(unit), std::move(description), std::move(tags)),
      m_advice(std::move(advice)) {
    if (m_advice.HistogramBucketBoundaries) {
        const auto& b = *m_advice.HistogramBucketBoundaries;
        for (std::size_t i = 1; i < b.size(); ++i)
            if (!(b[i - 1] < b[i]))
                throw ArgumentException("The histogram bucket boundaries must be strictly increasing.",
                                        "advice");
    }
}

// The constructor is defined in this file, so these explicit instantiations provide it for the two
// measurement types.
template class Histogram<std::int64_t>;
template class Histogram<double>;

Meter::Meter(MeterOptions options) : m_options(std::make_shared<const MeterOptions>(std::move(options))) {
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.Mutex);
    registry.Meters.push_back(this);
}

Meter::Meter(std::string name, std::string version, TagList tags)
    : Meter(MeterOptions{std::move(name), std::move(version), std::move(tags)}) {}

Meter::~Meter() {
    DisposeCore();
}

void Meter::Dispose() {
    // Factory-owned meters may be shared among callers of Create, so only the factory disposes
    // them.
    if (!m_factoryOwned)
        DisposeCore();
}

void Meter::Register(const std::shared_ptr<Instrument>& instrument) {
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.Mutex);
    // The instrument is kept even on a disposed meter, but it is never published there, so no
    // listener can enable it.
    m_instruments.push_back(instrument);
    if (m_disposed)
        return;
    SubscriptionAccess::Published(*instrument) = true;
    // The list is copied because a callback may start or dispose listeners, and the recursive lock
    // allows that to change registry.Listeners during the loop.
    auto listeners = registry.Listeners;
    for (const auto& core : listeners)
        if (core->Started && core->Owner && core->Owner->InstrumentPublished)
            core->Owner->InstrumentPublished(*instrument, *core->Owner);
}

void Meter::DisposeCore() {
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.Mutex);
    if (m_disposed)
        return;
    m_disposed = true;
    std::erase(registry.Meters, this);
    for (const auto& instrument : m_instruments) {
        SubscriptionAccess::Published(*instrument) = false;
        auto current = SubscriptionAccess::Current(*instrument);
        // Subscribers are cleared before each one is told, so no listener still appears subscribed
        // when its MeasurementsCompleted runs.
        SubscriptionAccess::Replace(*instrument, {});
        if (!current)
            continue;
        for (const auto& core : *current) {
            SubscriptionAccess::ForgetEnabled(*core, instrument.get());
            if (core->Owner && core->Owner->MeasurementsCompleted)
                core->Owner->MeasurementsCompleted(*instrument);
        }
    }
}

MeterFactory::~MeterFactory() {
    Dispose();
}

std::shared_ptr<Meter> MeterFactory::Create(const MeterOptions& options) {
    std::lock_guard lock(m_mutex);
    if (m_disposed)
        throw ObjectDisposedException("MeterFactory");
    // A request matching an existing meter's name, version and tags returns that same meter
    // instead of a second one.
    for (const auto& meter : m_meters)
        if (meter->Name() == options.Name && meter->Version() == options.Version &&
            meter->Tags() == options.Tags)
            return meter;
    auto meter = std::make_shared<Meter>(options);
    meter->m_factoryOwned = true;
    m_meters.push_back(meter);
    return meter;
}

void MeterFactory::Dispose() {
    std::vector<std::shared_ptr<Meter>> meters;
    {
        std::lock_guard lock(m_mutex);
        m_disposed = true;
        // The list is swapped out under the factory mutex and the meters are disposed outside it.
        // Any later Create throws.
        meters.swap(m_meters);
    }
    for (const auto& meter : meters)
        meter->DisposeCore();
}

MeterListener::MeterListener() : m_core(std::make_shared<ListenerCore>()) {
    m_core->Owner = this;
}

MeterListener::~MeterListener() {
    Dispose();
}

void MeterListener::SetInt64Callback(Int64Callback callback) {
    std::lock_guard lock(m_core->Mutex);
    // A delivery already running keeps the previous callback alive through its own copy.
    m_core->OnInt64 = std::make_shared<const Int64Callback>(std::move(callback));
}

void MeterListener::SetDoubleCallback(DoubleCallback callback) {
    std::lock_guard lock(m_core->Mutex);
    m_core->OnDouble = std::make_shared<const DoubleCallback>(std::move(callback));
}

void MeterListener::Start() {
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.Mutex);
    // A null Owner marks a disposed listener, so it cannot start again, and a second Start does
    // nothing.
    if (m_core->Started || m_core->Owner == nullptr)
        return;
    m_core->Started = true;
    registry.Listeners.push_back(m_core);
    if (!InstrumentPublished)
        return;
    auto meters = registry.Meters;
    for (Meter* meter : meters) {
        auto instruments = meter->m_instruments;
        for (const auto& instrument : instruments)
            if (SubscriptionAccess::Published(*instrument))
                InstrumentPublished(*instrument, *this);
    }
}

void MeterListener::EnableMeasurementEvents(Instrument& instrument) {
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.Mutex);
    // Only published instruments can be enabled, so an instrument of a disposed meter is ignored.
    if (m_core->Owner == nullptr || !SubscriptionAccess::Published(instrument))
        return;
    if (SubscriptionAccess::Add(instrument, m_core))
        m_core->Enabled.push_back(instrument.weak_from_this());
}

void MeterListener::DisableMeasurementEvents(Instrument& instrument) {
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.Mutex);
    // MeasurementsCompleted fires only when a subscription was actually removed.
    if (!SubscriptionAccess::Remove(instrument, m_core.get()))
        return;
    SubscriptionAccess::ForgetEnabled(*m_core, &instrument);
    if (MeasurementsCompleted)
        MeasurementsCompleted(instrument);
}

void MeterListener::Dispose() {
    std::vector<std::shared_ptr<Instrument>> completed;
    {
        auto& registry = TheRegistry();
        std::lock_guard lock(registry.Mutex);
        // Later Dispose calls, including the one in the destructor, return at once.
        if (m_core->Owner == nullptr)
            return;
        {
            std::lock_guard coreLock(m_core->Mutex);
            // Disposed is set first, so no new delivery begins while the subscriptions are being
            // removed.
            m_core->Disposed = true;
        }
        std::erase(registry.Listeners, m_core);
        for (const auto& weak : m_core->Enabled)
            if (auto instrument = weak.lock()) {
                SubscriptionAccess::Remove(*instrument, m_core.get());
                // These shared_ptrs keep the instruments alive until MeasurementsCompleted has run
                // below.
                completed.push_back(std::move(instrument));
            }
        m_core->Enabled.clear();
        m_core->Owner = nullptr;
    }
    {
        // Wait for callbacks running on other threads; a callback of ours on this thread is let be.
        auto mine = std::count(detail::t_running.begin(), detail::t_running.end(), m_core.get());
        std::unique_lock lock(m_core->Mutex);
        // Waiting for zero would deadlock when Dispose is called from inside this listener's own
        // callback. The callbacks already on this thread's stack are therefore excluded from the
        // wait.
        m_core->Idle.wait(lock, [&] { return m_core->InFlight <= mine; });
    }
    // Completions are reported after both locks are released and all other threads' callbacks have
    // finished.
    if (MeasurementsCompleted)
        for (const auto& instrument : completed)
            MeasurementsCompleted(*instrument);
}

} // namespace Platform::Metrics
