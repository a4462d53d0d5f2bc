#pragma once
// What the file playback step asks of its pacing: wait before a record, then report the record's lag.
#include <cstdint>
#include <stop_token>

namespace Tallowmere::Corvexa::IBTPlayback {

class IPlaybackGovernor {
public:
    virtual ~IPlaybackGovernor() = default;
    /// Waits as long as the pace asks before record `recordIndex`. Throws OperationCanceledException when
    /// `token` asks to stop during the wait.
    virtual void GovernSpeed(std::int32_t recordIndex, std::stop_token token = {}) = 0;
    /// Reports how late record `recordIndex` is.
    virtual void RecordLag(std::int32_t recordIndex) = 0;
};

} // namespace Tallowmere::Corvexa::IBTPlayback
