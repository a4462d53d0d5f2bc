#pragma once
// One correction of the playback delay, as the governor logs it.
#include "sdk/client/RecordText.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace Tallowmere::Corvexa::IBTPlayback {

struct GovernorStats {
    /// Whole milliseconds since playback started, truncated.
    std::int64_t elapsedMs = 0;
    /// Index of the record being paced.
    std::int32_t CurrentRecord = 0;
    /// Index the playback should have reached by now.
    std::int32_t TargetRecord = 0;
    /// Delay before and after the correction, in milliseconds.
    double OldDelay = 0;
    double NewDelay = 0;

    /// All five fields; two NaN delays count as equal.
    bool operator==(const GovernorStats& other) const noexcept {
        auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
        return elapsedMs == other.elapsedMs && CurrentRecord == other.CurrentRecord &&
               TargetRecord == other.TargetRecord && same(OldDelay, other.OldDelay) &&
               same(NewDelay, other.NewDelay);
    }

    /// "GovernorStats { elapsedMs = 300, CurrentRecord = 30, TargetRecord = 18, OldDelay = 4.1666,
    /// NewDelay = 7.4999 }"
    std::string ToString() const {
        return "GovernorStats { elapsedMs = " + std::to_string(elapsedMs) +
               ", CurrentRecord = " + std::to_string(CurrentRecord) +
               ", TargetRecord = " + std::to_string(TargetRecord) +
               ", OldDelay = " + detail::RecordText(OldDelay) +
               ", NewDelay = " + detail::RecordText(NewDelay) + " }";
    }
};

} // namespace Tallowmere::Corvexa::IBTPlayback
