#pragma once
#include <QString>

#include <optional>

namespace Quorvane::Services {

/// The open and save dialogs, modal to the main window. UI thread only. Each call returns when the user has
/// closed its dialog (the UI keeps running meanwhile); cancelling gives none and is not a failure; a failure
/// throws.
class IFilePickerService {
public:
    virtual ~IFilePickerService() = default;
    /// The full path of the chosen ".ibt" file, or none.
    virtual std::optional<QString> PickTelemetryFileAsync() = 0;
    /// The full path to save to, or none. `suggestedName` has no extension; `extension` has its dot (".csv").
    virtual std::optional<QString> PickSaveFileAsync(const QString& suggestedName, const QString& typeLabel,
                                                     const QString& extension) = 0;
};

} // namespace Quorvane::Services
