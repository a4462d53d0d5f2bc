#pragma once
// The one user setting, the theme, as a value.
#include <QString>

namespace Quorvane::Services {

/// The theme of the window content: Default follows the system.
enum class ElementTheme : int { Default = 0, Light = 1, Dark = 2 };

/// "Default", "Light", "Dark"; any other value gives its decimal number.
QString ToString(ElementTheme theme);

/// Immutable; a changed setting is a new copy (`WithTheme`).
struct AppSettings final {
    ElementTheme Theme = ElementTheme::Default;

    AppSettings WithTheme(ElementTheme theme) const { return AppSettings{theme}; }
    bool operator==(const AppSettings&) const = default;
    /// "AppSettings { Theme = Dark }"
    QString ToString() const;
};

} // namespace Quorvane::Services
