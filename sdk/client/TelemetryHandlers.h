#pragma once
// The caller's handlers for one monitoring run. Each is a callable of one argument that the handler's own
// loop thread calls, one item at a time: the next item of the same kind is passed only after the call
// returned. An unset handler gets no loop. The members are listed in the order in which monitoring starts
// their loops.
//
// A handler may throw; the client then ends the monitoring with that failure. The client only reads the
// members.
#include <exception>
#include <functional>
#include <string>

#include "sdk/client/ConnectState.h"

namespace Tallowmere::Corvexa::YamlParsing {
struct TelemetrySessionInfo;
}

namespace Tallowmere::Corvexa {

template <typename T> class TelemetryHandlers final {
public:
    /// Each sample.
    std::function<void(const T&)> OnTelemetryUpdate;
    /// Each parsed session-information model; setting it turns session-information parsing on for the run.
    std::function<void(const YamlParsing::TelemetrySessionInfo&)> OnSessionDataUpdate;
    /// Each session-information text.
    std::function<void(const std::string&)> OnRawSessionDataUpdate;
    /// Each connection change.
    std::function<void(const ConnectState&)> OnConnectStateChanged;
    /// Each error the client reports on its error queue.
    std::function<void(const std::exception_ptr&)> OnError;
};

} // namespace Tallowmere::Corvexa
