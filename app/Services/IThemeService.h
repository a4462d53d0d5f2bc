#pragma once
#include "Services/AppSettings.h"

namespace Quorvane::Services {

/// The title bar's own theme choice, numbered as the platform numbers it.
enum class TitleBarTheme : int { Legacy = 0, UseDefaultAppMode = 1, Light = 2, Dark = 3 };

/// What the theme service needs of the main window. UI thread only.
class IThemedWindow {
public:
    virtual ~IThemedWindow() = default;
    /// Whether the window has content that can take a theme (its page markup is loaded).
    virtual bool HasThemeableContent() const = 0;
    virtual void SetContentTheme(ElementTheme theme) = 0;
    virtual void SetTitleBarTheme(TitleBarTheme theme) = 0;
};

/// Applies and persists the theme. UI thread only.
class IThemeService {
public:
    virtual ~IThemeService() = default;
    /// The window to theme; none until the launch sets it. Not owned.
    virtual IThemedWindow* Window() const = 0;
    virtual void SetWindow(IThemedWindow* window) = 0;
    /// The theme of the settings in force.
    virtual ElementTheme Theme() const = 0;
    /// Saves `theme` and applies it.
    virtual void SetTheme(ElementTheme theme) = 0;
    /// Applies the current theme to the window; nothing without a window.
    virtual void Apply() = 0;
};

} // namespace Quorvane::Services
