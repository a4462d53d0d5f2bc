/*
 * Checks how the theme service maps the stored element theme onto a window. A recording fake
 * window reports the content and title-bar themes it receives, and fake settings count saves. The
 * data-driven test maps 0, 1 and 2 to the default, light and dark title bars and expects an
 * out-of-range 9 to fall back to the default. In that case the content theme is still passed
 * through as 9. A second test covers a window without themeable content and shows that SetTheme
 * saves on every call.
 */
#include "Services/ThemeService.h"
#include "Fakes.h"

#include <QtTest>

using namespace Quorvane::Services;

namespace {

// The optionals stay empty until the service calls the matching setter, so a test can tell "never
// themed" from a themed value.
class FakeWindow final : public IThemedWindow {
public:
    bool HasThemeableContent() const override { return hasContent; }
    void SetContentTheme(ElementTheme theme) override { content = theme; }
    void SetTitleBarTheme(TitleBarTheme theme) override { titleBar = theme; }
    bool hasContent = true;
    std::optional<ElementTheme> content;
    std::optional<TitleBarTheme> titleBar;
};

} // namespace

class ThemeServiceTest : public QObject {
    Q_OBJECT
private slots:
    void Apply_data() {
        QTest::addColumn<int>("theme");
        QTest::addColumn<int>("titleBar");
        QTest::newRow("default") << 0 << int(TitleBarTheme::UseDefaultAppMode);
        QTest::newRow("light") << 1 << int(TitleBarTheme::Light);
        QTest::newRow("dark") << 2 << int(TitleBarTheme::Dark);
        QTest::newRow("outside the enumeration") << 9 << int(TitleBarTheme::UseDefaultAppMode);
    }
    void Apply() {
        QFETCH(int, theme);
        QFETCH(int, titleBar);
        auto settings = std::make_shared<Quorvane::Tests::FakeSettings>();
        settings->current.Theme = static_cast<ElementTheme>(theme);
        ThemeService service(settings);
        FakeWindow window;
        service.Apply(); // no window: nothing
        service.SetWindow(&window);
        service.Apply();
        QCOMPARE(int(*window.content), theme);
        QCOMPARE(int(*window.titleBar), titleBar);
    }

    // With hasContent false the content theme must stay unset, while the title bar and the saved
    // setting still change.
    void WindowWithoutContentOnlyThemesTheTitleBar() {
        auto settings = std::make_shared<Quorvane::Tests::FakeSettings>();
        ThemeService service(settings);
        FakeWindow window;
        window.hasContent = false;
        service.SetWindow(&window);
        service.SetTheme(ElementTheme::Dark);
        QVERIFY(!window.content);
        QCOMPARE(*window.titleBar, TitleBarTheme::Dark);
        // One SetTheme means one save.
        QCOMPARE(settings->saves, 1);
        QCOMPARE(service.Theme(), ElementTheme::Dark);
        service.SetTheme(ElementTheme::Dark); // no test for an unchanged theme
        QCOMPARE(settings->saves, 2);
    }
};

// Runs on a core application with no GUI, since the fake window needs no screen.
QTEST_GUILESS_MAIN(ThemeServiceTest)
#include "ThemeServiceTest.moc"
