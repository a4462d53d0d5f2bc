#pragma once
// Applies the theme in force to the main window's content and title bar, and persists a new choice.
#include "Services/ISettingsService.h"
#include "Services/IThemeService.h"

#include <memory>

namespace Quorvane::Services {

class ThemeService final : public IThemeService {
public:
    explicit ThemeService(std::shared_ptr<ISettingsService> settings) : m_settings(std::move(settings)) {}

    IThemedWindow* Window() const override { return m_window; }
    void SetWindow(IThemedWindow* window) override { m_window = window; }
    ElementTheme Theme() const override { return m_settings->Current().Theme; }
    void SetTheme(ElementTheme theme) override;
    void Apply() override;

    /// Light gives Light, Dark gives Dark, any other value UseDefaultAppMode.
    static TitleBarTheme TitleBarThemeFor(ElementTheme theme) noexcept;

private:
    std::shared_ptr<ISettingsService> m_settings;
    IThemedWindow* m_window = nullptr;
};

} // namespace Quorvane::Services
