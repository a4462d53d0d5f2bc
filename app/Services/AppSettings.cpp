/*
 * Turns the theme, and the settings value that holds it, into text for logs.
 */
#include "Services/AppSettings.h"

namespace Quorvane::Services {

QString ToString(ElementTheme theme) {
    switch (theme) {
    case ElementTheme::Default:
        return QStringLiteral("Default");
    case ElementTheme::Light:
        return QStringLiteral("Light");
    case ElementTheme::Dark:
        return QStringLiteral("Dark");
    }
    // Reached only for a value outside the enum, cast from an int: 7 gives "7".
    return QString::number(static_cast<int>(theme));
}

QString AppSettings::ToString() const {
    return QStringLiteral("AppSettings { Theme = ") + Services::ToString(Theme) + QStringLiteral(" }");
}

} // namespace Quorvane::Services
