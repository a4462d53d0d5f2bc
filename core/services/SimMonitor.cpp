#include "core/services/SimMonitor.h"

#include "sdk/data_providers/LiveDataProvider.h"
#include "sdk/defines/IrsdkDefines.h"

#include "platform/Exceptions.h"
#include "platform/os/SharedMemory.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <span>

namespace Quorvane::Core::Services {

using Platform::Logging::LogLevel;
using Tallowmere::Corvexa::irSDKDefines::irsdk_header;

namespace {
// The header's status word: the int32 at offset 4, little-endian as the simulator writes it.
constexpr std::int64_t kStatusOffset = offsetof(irsdk_header, status);
constexpr std::int64_t kProbeLength = kStatusOffset + 4;
// The whole header, for the buffers' ticks; a shorter object is read as far as it goes.
constexpr std::int64_t kHeaderLength = sizeof(irsdk_header);
static_assert(std::endian::native == std::endian::little);
} // namespace

std::string SimMonitor::DefaultMemMapFileName() {
    return Tallowmere::Corvexa::DataProviders::LiveDataProvider::DefaultMemMapFileName;
}

SimMonitor::SimMonitor(Platform::Logging::Logger logger, std::string memMapFileName,
                       std::chrono::milliseconds interval)
    : m_logger(std::move(logger)), m_memMapFileName(std::move(memMapFileName)), m_interval(interval) {
    if (interval <= std::chrono::milliseconds::zero())
        throw Platform::ArgumentOutOfRangeException("interval");
}

SimMonitor::~SimMonitor() {
    StopAndJoin(); // before the members the loop uses go
}

void SimMonitor::ExecuteAsync(std::stop_token stoppingToken) {
    using Clock = std::chrono::steady_clock;
    auto due = Clock::now() + m_interval;
    while (!stoppingToken.stop_requested()) {
        ProbeAndReport();
        {
            std::unique_lock lock(m_waitMutex);
            m_wake.wait_until(lock, stoppingToken, due, [] { return false; });
        }
        if (stoppingToken.stop_requested())
            break;
        // The wait has just taken the pending tick. The next one is the first tick of the schedule still to
        // come: ticks that passed during a slow probe were coalesced into the one taken, so a slow probe is
        // followed by one probe at once, never two.
        due += m_interval;
        const auto now = Clock::now();
        if (due <= now)
            due += ((now - due) / m_interval + 1) * m_interval;
    }
}

void SimMonitor::ProbeAndReport() {
    const bool active = Probe();
    if (active == IsActive())
        return;
    m_logger.LogInformation("iRacing session active: {Active}", active);
    m_isActive.store(active, std::memory_order_release);
    try {
        Changed.Raise(*this);
    } catch (...) {
        // A failing subscriber must not end the monitor for everybody else.
        m_logger.LogError(std::current_exception(), "a SimMonitor Changed handler failed");
    }
}

bool SimMonitor::Probe() {
    try {
        // Read through the descriptor, not a mapping: a publisher may shrink its object at any time.
        const Platform::Os::SharedMemory memory(m_memMapFileName, kHeaderLength, false);
        irsdk_header header{};
        const auto bytes = std::as_writable_bytes(std::span(&header, 1))
                               .first(static_cast<std::size_t>(std::min<std::int64_t>(memory.Size(), kHeaderLength)));
        if (memory.Size() < kProbeLength || memory.ReadAt(0, bytes) < static_cast<std::size_t>(kProbeLength))
            throw Platform::InvalidDataException("The shared memory '" + m_memMapFileName + "' holds " +
                                                 std::to_string(memory.Size()) +
                                                 " bytes, too few for the header's status.");
        const bool connected =
            (header.status &
             static_cast<std::int32_t>(Tallowmere::Corvexa::DataProviders::irsdk_StatusField::irsdk_stConnected)) != 0;
        // A publisher that was killed leaves its object behind with the connected bit set: only one that
        // still holds its lock, or (for publishers that take none) still advances its ticks, runs a session.
        std::lock_guard lock(m_watchMutex);
        if (const auto identity = memory.Identity(); identity != m_watchedObject) {
            m_watch.Reset();
            m_watchedObject = identity;
        }
        const auto state = m_watch.Observe(memory.ProducerLock(), header, std::chrono::steady_clock::now());
        return connected && state == Tallowmere::Corvexa::DataProviders::LiveSourceState::Current;
    } catch (const Platform::FileNotFoundException&) {
        return false; // the simulator is not running
    } catch (...) {
        m_logger.Log(LogLevel::Debug, std::current_exception(), "could not read the iRacing shared memory");
        return false;
    }
}

} // namespace Quorvane::Core::Services
