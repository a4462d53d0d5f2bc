// The main window's answer to the user, with the real QML offscreen and the real recording: the time from a
// command (sort, filter, shape change, page switch, a key in the search box) to the next frame the window has
// drawn. Goals: sort, filter, shape change and page switch under 30 ms each; a key in the search box under 10 ms
// more than a frame with no work (IdleFrame). Needs the recorded fixture; without it every case is skipped.
#include "app/tests/Recording.h"
#include "app/tests/TestHost.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(QuorvanePlugin)

using namespace Quorvane;

namespace {

// One window for all cases, loaded once with the recording.
struct Window {
    Tests::TestHost host;
    QQuickWindow* window = nullptr;

    /// Made on first use; main drops it before the application object goes.
    static std::unique_ptr<Window>& Instance() {
        static std::unique_ptr<Window> instance;
        return instance;
    }
    static Window* Get() {
        static const bool made = [] {
            const auto& recording = Tests::Spielberg();
            if (!recording)
                return false;
            auto w = std::make_unique<Window>();
            w->host.source->SetVariables(*recording->Variables);
            w->host.source->SetYaml(recording->Yaml);
            w->host.source->SetState(Core::Services::SourceStatus::Loaded, Core::Services::SourceKind::File,
                                     "/recordings/recorded-spielberg.ibt");
            QCoreApplication::processEvents();
            w->host.Window().Activate();
            w->window = w->host.Window().Window();
            // Let the first frames and the background page loads finish.
            for (int i = 0; i < 60; ++i)
                w->ToNextFrame([&] { w->window->update(); });
            Instance() = std::move(w);
            return true;
        }();
        return made ? Instance().get() : nullptr;
    }

    /// Runs `command`, then waits for the window's next frame; the seconds in between.
    double ToNextFrame(const std::function<void()>& command) {
        QEventLoop loop;
        bool swapped = false;
        const auto connection = QObject::connect(
            window, &QQuickWindow::frameSwapped, &loop,
            [&] {
                swapped = true;
                loop.quit();
            },
            Qt::QueuedConnection);
        QTimer::singleShot(2000, &loop, &QEventLoop::quit); // a command that draws nothing
        QElapsedTimer timer;
        timer.start();
        command();
        if (!swapped)
            loop.exec();
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        QObject::disconnect(connection);
        return seconds;
    }

    QQuickItem* Find(const QString& name) const {
        std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* item) -> QQuickItem* {
            if (item->objectName() == name)
                return item;
            for (QQuickItem* child : item->childItems())
                if (QQuickItem* found = walk(child))
                    return found;
            return nullptr;
        };
        return walk(window->contentItem());
    }

    void Key(int key, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(window, &press);
        QCoreApplication::sendEvent(window, &release);
    }

    ViewModels::VariablesViewModel& Variables() {
        return *host.provider->GetRequiredService<ViewModels::VariablesViewModel>();
    }
};

// Times `step(i)` to the next frame, iteration by iteration, in milliseconds of manual time.
template <typename Step> void Measure(benchmark::State& state, Step step) {
    Window* w = Window::Get();
    if (!w) {
        state.SkipWithError("the recorded fixture is absent");
        return;
    }
    int i = 0;
    for (auto _ : state)
        state.SetIterationTime(w->ToNextFrame([&] { step(*w, i++); }));
}

void IdleFrame(benchmark::State& state) {
    Measure(state, [](Window& w, int) { w.window->update(); });
}

void Sort(benchmark::State& state) {
    // Name descending and ascending in turn, then by type now and then, as a user clicks the headers.
    Measure(state, [](Window& w, int i) { w.Variables().SortBy(i % 4 == 3 ? "Type" : "Name"); });
}

void Filter(benchmark::State& state) {
    Measure(state, [](Window& w, int i) {
        auto& shell = w.host.Shell();
        if (i % 2 == 0) {
            shell.SetQuery("temp");
            shell.Submit(QVariant());
        } else {
            shell.ClearFilter();
        }
    });
}

void ShapeChange(benchmark::State& state) {
    Measure(state, [](Window& w, int i) { w.Variables().SetShapeIndex((i + 1) % 3); });
}

void PageSwitch(benchmark::State& state, const char* other) {
    Measure(state, [other](Window& w, int i) { w.host.Window().SelectItem(i % 2 == 0 ? other : "Variables"); });
}

void SearchKey(benchmark::State& state) {
    Window* w = Window::Get();
    if (w) {
        w->host.Window().SelectItem("Variables");
        w->Find("searchField")->forceActiveFocus();
        w->Key(Qt::Key_S, "s");
        w->Key(Qt::Key_P, "p");
        QCoreApplication::processEvents();
    }
    // "spe" and "sp" in turn: each key rebuilds the suggestions and the list.
    Measure(state, [](Window& win, int i) {
        if (i % 2 == 0)
            win.Key(Qt::Key_E, "e");
        else
            win.Key(Qt::Key_Backspace);
    });
    if (w) {
        w->host.Shell().ClearFilter();
        QCoreApplication::processEvents();
    }
}

} // namespace

BENCHMARK(IdleFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(Sort)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(Filter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(ShapeChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK_CAPTURE(PageSwitch, Settings, "Settings")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK_CAPTURE(PageSwitch, SessionInfo, "SessionInfo")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK(SearchKey)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QQuickStyle::setStyle("Universal");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Window::Instance().reset();
    return 0;
}
