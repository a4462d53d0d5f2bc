#pragma once
// The one telemetry source of the program, live feed or recorded file, as the desktop application sees it.
// `Request` returns at once and the source changes on the service's own thread. Each event is raised on the
// thread that made the change, after the change is stored and with no lock held; listeners read the properties
// afterwards. Properties are read without a lock, each field on its own.
#include "core/models/TelemetryVariableInfo.h"

#include "platform/Event.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Quorvane::Core::Services {

enum class SourceKind { Live = 0, File = 1 };

enum class SourceStatus { WaitingForSim = 0, Connected = 1, Loading = 2, Loaded = 3, Error = 4 };

using VariableList = std::shared_ptr<const std::vector<Models::TelemetryVariableInfo>>;

class ITelemetrySourceService {
public:
    virtual ~ITelemetrySourceService() = default;

    /// Asks for a recorded file, or for the live feed when `path` is empty.
    virtual void Request(std::optional<std::string> path) = 0;

    virtual SourceStatus Status() const = 0;
    virtual SourceKind Kind() const = 0;
    virtual std::optional<std::string> FilePath() const = 0;
    virtual std::optional<std::string> ErrorMessage() const = 0;
    /// The published variable list; replaced whole, never changed in place; never null.
    virtual VariableList Variables() const = 0;
    virtual std::optional<std::string> SessionYaml() const = 0;
    /// The published session text without a copy (null for none); the text is never changed in place.
    virtual std::shared_ptr<const std::string> SharedSessionYaml() const {
        auto text = SessionYaml();
        return text ? std::make_shared<const std::string>(std::move(*text)) : nullptr;
    }
    /// Why the source's session text is not shown although it has one, such as a text over the size cap;
    /// none otherwise. Announced with SessionYamlChanged.
    virtual std::optional<std::string> SessionYamlNotice() const { return std::nullopt; }

    /// Raised with the service as sender.
    Platform::Event<const ITelemetrySourceService&> StateChanged;
    Platform::Event<const ITelemetrySourceService&> VariablesChanged;
    Platform::Event<const ITelemetrySourceService&> SessionYamlChanged;
};

} // namespace Quorvane::Core::Services
