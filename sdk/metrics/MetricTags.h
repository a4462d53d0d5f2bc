#pragma once
// Tag keys and values of the SDK's measurements.
#include "platform/metrics/Metrics.h"

#include <exception>
#include <string>

namespace Tallowmere::Corvexa::Metrics {

struct MetricTags {
    static constexpr const char* DataSource = "tallowmere.corvexa.data_source";
    static constexpr const char* DropReason = "tallowmere.corvexa.drop.reason";
    static constexpr const char* SessionInfoStream = "tallowmere.corvexa.session_info.stream";
    static constexpr const char* ErrorTypeKey = "error.type";

    static constexpr const char* MissedTick = "missed_tick";
    static constexpr const char* ConsumerOverflow = "consumer_overflow";
    static constexpr const char* ParseBacklog = "parse_backlog";
    static constexpr const char* SessionDataStream = "session_data";
    static constexpr const char* SessionDataYamlStream = "session_data_yaml";

    /// "error.type" = the error's full type name, namespaces included
    /// ("Tallowmere::Corvexa::YamlParsing::YamlException").
    static Platform::Metrics::Tag ErrorType(const std::exception& error);
    /// The same for a captured error; "unknown" for one that is not a std::exception, or none.
    static Platform::Metrics::Tag ErrorType(const std::exception_ptr& error);
};

} // namespace Tallowmere::Corvexa::Metrics
