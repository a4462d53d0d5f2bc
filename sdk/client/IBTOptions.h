#pragma once
// The options of a recorded-file source. A client given them plays the file; one without them reads the live
// feed. The record checks nothing: the file provider refuses a missing file or a wrong extension, and the
// playback governor interprets the multiplier.
#include "sdk/client/RecordText.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace Tallowmere::Corvexa {

struct IBTOptions {
    /// The multiplier that plays the records without any delay.
    static constexpr std::int32_t Unpaced = std::numeric_limits<std::int32_t>::max();

    std::string IbtFilePath;
    std::int32_t PlayBackSpeedMultiplier = Unpaced;

    /// The path compares ordinally and case-sensitively.
    bool operator==(const IBTOptions&) const = default;

    /// "IBTOptions { IbtFilePath = /data/a.ibt, PlayBackSpeedMultiplier = 2147483647 }"
    std::string ToString() const {
        return "IBTOptions { IbtFilePath = " + IbtFilePath +
               ", PlayBackSpeedMultiplier = " + detail::RecordText(PlayBackSpeedMultiplier) + " }";
    }
};

} // namespace Tallowmere::Corvexa

template <> struct std::hash<Tallowmere::Corvexa::IBTOptions> {
    std::size_t operator()(const Tallowmere::Corvexa::IBTOptions& o) const noexcept {
        return std::hash<std::string>{}(o.IbtFilePath) * 31u +
               std::hash<std::int32_t>{}(o.PlayBackSpeedMultiplier);
    }
};
