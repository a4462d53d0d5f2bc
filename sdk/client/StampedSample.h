#pragma once
// One acquired sample with the performance-counter timestamp of its acquisition (0 when timing is not
// measured). The item of the client's sample queue; handlers receive only `Sample`.
#include "sdk/client/RecordText.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <string>

namespace Tallowmere::Corvexa {

template <typename T> struct StampedSample {
    T Sample{};
    std::int64_t AcquiredTimestamp = 0;

    bool operator==(const StampedSample&) const = default;

    /// "StampedSample { Sample = <the sample's text>, AcquiredTimestamp = 123 }"; the sample's text is its
    /// `ToString()`, or its record text for numbers, booleans and texts.
    std::string ToString() const {
        std::string sample;
        if constexpr (requires(const T& s) {
                          { s.ToString() } -> std::convertible_to<std::string>;
                      })
            sample = Sample.ToString();
        else
            sample = detail::RecordText(Sample);
        return "StampedSample { Sample = " + sample +
               ", AcquiredTimestamp = " + std::to_string(AcquiredTimestamp) + " }";
    }
};

} // namespace Tallowmere::Corvexa

template <typename T> struct std::hash<Tallowmere::Corvexa::StampedSample<T>> {
    std::size_t operator()(const Tallowmere::Corvexa::StampedSample<T>& s) const noexcept {
        return std::hash<T>{}(s.Sample) * 31u + std::hash<std::int64_t>{}(s.AcquiredTimestamp);
    }
};
