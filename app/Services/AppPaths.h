#pragma once
// Where the application keeps its per-user files: the local application-data folder ($XDG_DATA_HOME, else
// ~/.local/share), then "Tallowmere", then "Quorvane". The paths are computed once, on first use; nothing
// here creates a folder. UI thread or any thread after the first use.
#include <QString>

namespace Quorvane::Services {

class AppPaths {
public:
    /// The application folder.
    static QString Root();
    /// Root + "logs".
    static QString Logs();
    /// Root + "settings.json".
    static QString SettingsFile();

    /// For tests: replaces the application folder (an empty text goes back to the per-user folder).
    static void SetRootForTests(const QString& root);

    /// The per-user local application-data folder for this environment.
    static QString LocalApplicationData();
};

} // namespace Quorvane::Services
