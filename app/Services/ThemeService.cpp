/*
 * SetTheme stores the new theme through the settings service and then calls Apply, which reads the
 * theme back from the settings and pushes it to the window's content and title bar.
 */
#include "Services/ThemeService.h"

namespace Quorvane::Services {

void ThemeService::SetTheme(ElementTheme theme) {
    m_settings->Save(m_settings->Current().WithTheme(theme));
    Apply();
}

void ThemeService::Apply() {
    // Before SetWindow there is nothing to theme.
    if (!m_window)
        return;
    const ElementTheme theme = Theme();
    if (m_window->HasThemeableContent())
        m_window->SetContentTheme(theme);
    m_window->SetTitleBarTheme(TitleBarThemeFor(theme));
}

TitleBarTheme ThemeService::TitleBarThemeFor(ElementTheme theme) noexcept {
    switch (theme) {
    case ElementTheme::Light:
        return TitleBarTheme::Light;
    case ElementTheme::Dark:
        return TitleBarTheme::Dark;
    default:
        return TitleBarTheme::UseDefaultAppMode;
    }
}

} // namespace Quorvane::Services
