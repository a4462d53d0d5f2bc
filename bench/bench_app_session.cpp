// The session-info page in the real main window, offscreen: the time from a command (collapse or expand a
// group, apply or clear a filter) to the next frame the window renders (goal: under 30 ms each), on the
// recorded file's session text and on a generated 1 MB text of a 60-car field; every frame of scrolling
// through the whole 1 MB outline a page at a time (goal: none over a 60 Hz frame, 16.7 ms); and a key typed
// in the search box over a generated 2 MB text, about 96,000 entries, over the same text with its letters
// outside ASCII, over a near-cap text in the single-byte code page (about 2.8 million entries) and over five
// 1 MiB keys (goal: under 30 ms each); a pasted query of 16,384 words over the same texts (goal: within
// 100 ms of the UI thread's time); Return over near-cap texts (goal: the UI thread's part under 30 ms). The
// counter suggestions_ms is how long the suggestions then take to come
// from the worker.
//
// Frames are asked for without the platform's idle delay (QT_QPA_UPDATE_IDLE_TIME=0), so a time is the
// work the command and the frame take; "frame with no work" is a frame after no command.
#include "app/tests/TestHost.h"
#include "bench/GeneratedSessionText.h"
#include "sdk/data_providers/SessionInfoDecoder.h"
#include "tests/support/IbtImageBuilder.h"

#include "ViewModels/SessionInfoViewModel.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest/QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

Q_IMPORT_QML_PLUGIN(QuorvanePlugin)

using namespace Quorvane;
using Quorvane::ViewModels::SessionInfoViewModel;
using Quorvane::ViewModels::SessionRowListModel;

namespace {

enum class Text {
    Recorded,
    Generated,
    Generated2MB,
    NonAscii2MB,
    NonAsciiNearCap,
    GeneratedNearCap,
    AsciiNearCap,
    HugeKeys
};

// The pasted query: 16,384 one-letter words, 32,767 characters.
const QString& PastedQuery() {
    static const QString query = [] {
        QString q;
        for (int i = 0; i < 16384; ++i)
            q += (i == 0 ? QString() : QStringLiteral(" ")) + QChar('a' + i % 10);
        return q;
    }();
    return query;
}

const std::string& TextOf(Text which) {
    using Tallowmere::Corvexa::DataProviders::SessionInfoDecoder;
    static const std::string recorded =
        TestSupport::RecordedSessionText(TestSupport::FixturePath("recorded-spielberg.ibt"));
    static const std::string generated = Bench::MakeSessionText();
    static const std::string generated2 = Bench::MakeSessionText(std::size_t{2} << 20);
    static const std::string nonAscii2 =
        SessionInfoDecoder::Decode(Bench::MakeNonAsciiSessionTextBytes(std::size_t{2} << 20));
    static const std::string nearCap = SessionInfoDecoder::Decode(Bench::MakeNonAsciiSessionBytes());
    static const std::string generatedNearCap = Bench::MakeSessionText(Bench::NearCapBytes);
    static const std::string asciiNearCap = Bench::MakeNearCapSessionBytes(Bench::NearCapShape::Ascii);
    // Five 1 MiB keys that each begin with the pasted query, so that all five are its suggestions.
    static const std::string hugeKeys = [] {
        const std::string start = PastedQuery().toStdString();
        std::string text;
        for (int i = 0; i < 5; ++i)
            text += start + std::string((std::size_t{1} << 20) - start.size(), static_cast<char>('k' + i)) +
                    ": v\n";
        return text;
    }();
    switch (which) {
    case Text::Recorded:
        return recorded;
    case Text::Generated:
        return generated;
    case Text::Generated2MB:
        return generated2;
    case Text::NonAscii2MB:
        return nonAscii2;
    case Text::NonAsciiNearCap:
        return nearCap;
    case Text::GeneratedNearCap:
        return generatedNearCap;
    case Text::AsciiNearCap:
        return asciiNearCap;
    case Text::HugeKeys:
        break;
    }
    return hugeKeys;
}

// The main window on the session-info page, over one host for the whole program (made on first use,
// dropped by main before the application object goes).
class Harness;
std::unique_ptr<Harness> g_harness;

class Harness {
public:
    static Harness& Get() {
        if (!g_harness)
            g_harness.reset(new Harness);
        return *g_harness;
    }

    QQuickWindow* Window() const { return m_window; }
    SessionInfoViewModel& ViewModel() { return *m_host.provider->GetRequiredService<SessionInfoViewModel>(); }
    ViewModels::ShellViewModel& Shell() { return m_host.Shell(); }

    /// Shows `which` from scratch: no filter, every group expanded, scrolled to the top.
    bool Show(Text which) {
        const std::string& text = TextOf(which);
        if (text.empty())
            return false;
        Shell().ClearFilter();
        m_host.source->SetYaml(std::nullopt);
        m_host.source->SetYaml(text);
        if (!QTest::qWaitFor([&] { return ViewModel().SharedYaml() && *ViewModel().SharedYaml() == text; },
                             60000))
            return false;
        if (QQuickItem* list = List())
            list->setProperty("contentY", 0);
        return Frame([] {}) >= 0 && Frame([] {}) >= 0;
    }

    /// Milliseconds from running `command` to the next frame swapped, or -1 when no frame came.
    double Frame(const std::function<void()>& command) {
        std::atomic<bool> swapped{false};
        const QMetaObject::Connection connection = QObject::connect(
            m_window, &QQuickWindow::frameSwapped, m_window, [&] { swapped = true; }, Qt::DirectConnection);
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ThreadCpuMs();
        command();
        m_window->update();
        const QDeadlineTimer deadline(20000);
        while (!swapped && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        const auto end = std::chrono::steady_clock::now();
        m_lastCpuMs = ThreadCpuMs() - cpuStart;
        QObject::disconnect(connection);
        return swapped ? std::chrono::duration<double, std::milli>(end - start).count() : -1;
    }

    /// The UI thread's own processor time in the last Frame, in milliseconds: what it spent, whatever else
    /// the machine ran meanwhile.
    double LastCpuMs() const { return m_lastCpuMs; }

    /// The row list of the page.
    QQuickItem* List() const {
        for (QQuickItem* item : m_window->findChildren<QQuickItem*>())
            if (item->inherits("QQuickListView") &&
                item->property("model").value<QObject*>() ==
                    m_host.provider->GetRequiredService<SessionInfoViewModel>()->Rows())
                return item;
        return nullptr;
    }

    /// The item named `name` in the window.
    QQuickItem* Find(const QString& name) const {
        for (QQuickItem* item : m_window->findChildren<QQuickItem*>())
            if (item->objectName() == name)
                return item;
        return nullptr;
    }

    /// Presses and releases `key` in the window's focused item.
    void Key(int key, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(m_window, &press);
        QCoreApplication::sendEvent(m_window, &release);
    }

    /// The row that shows the entry at `path`, as the page would hand it to the toggle command.
    ViewModels::SessionRowItem* Row(const QString& path) {
        SessionRowListModel* rows = ViewModel().Rows();
        for (int i = 0; i < rows->rowCount(); ++i)
            if (rows->data(rows->index(i), SessionRowListModel::PathRole).toString() == path)
                return rows->At(i);
        return nullptr;
    }

private:
    Harness() {
        m_host.Window().Activate();
        m_window = m_host.Window().Window();
        if (!QTest::qWaitForWindowExposed(m_window))
            qWarning("the window was not exposed");
        m_host.Window().SelectItem(QStringLiteral("SessionInfo"));
        qInfo("page %s, graphics %d", qPrintable(m_host.Window().FramePage()),
              int(m_window->rendererInterface()->graphicsApi()));
    }

    static double ThreadCpuMs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    }

    Tests::TestHost m_host;
    QQuickWindow* m_window = nullptr;
    double m_lastCpuMs = 0;
};

void Report(benchmark::State& state, double ms) {
    if (ms < 0) {
        state.SkipWithError("no frame");
        return;
    }
    state.SetIterationTime(ms / 1000.0);
}

void Counters(benchmark::State& state) {
    state.counters["entries"] = static_cast<double>(Harness::Get().ViewModel().Entries().size());
    state.counters["rows"] = Harness::Get().ViewModel().Rows()->rowCount();
}

void BM_FrameWithNoWork(benchmark::State& state, Text which) {
    Harness& h = Harness::Get();
    if (!h.Show(which)) {
        state.SkipWithError("text or window not available");
        return;
    }
    for (auto _ : state)
        Report(state, h.Frame([] {}));
    Counters(state);
}

// Collapses (or, with `expand`, expands) the group at `path`; the other way round is done untimed.
void BM_Toggle(benchmark::State& state, Text which, const char* path, bool expand) {
    Harness& h = Harness::Get();
    if (!h.Show(which) || !h.Row(path)) {
        state.SkipWithError("text, window or group not available");
        return;
    }
    // The row is found before the clock starts, as the page has it at hand when the user clicks.
    auto toggle = [&] {
        ViewModels::SessionRowItem* row = h.Row(path);
        return h.Frame([&] { h.ViewModel().Toggle(row); });
    };
    for (auto _ : state) {
        if (expand)
            toggle();
        Report(state, toggle());
        if (!expand)
            toggle();
    }
    Counters(state);
}

// Applies the search text `query` as the filter (the search box's submit), or clears it again.
void BM_Filter(benchmark::State& state, Text which, const char* query, bool clear) {
    Harness& h = Harness::Get();
    if (!h.Show(which)) {
        state.SkipWithError("text or window not available");
        return;
    }
    // The typed text and its suggestions come first; the command timed is the submit.
    h.Frame([&] { h.Shell().SetQuery(query); });
    auto apply = [&] { h.Shell().Submit(QVariant()); };
    auto remove = [&] {
        h.Shell().ClearFilter();
        h.Shell().SetQuery(query);
    };
    for (auto _ : state) {
        if (clear) {
            h.Frame(apply);
            Report(state, h.Frame([&] { h.Shell().ClearFilter(); }));
            h.Frame([&] { h.Shell().SetQuery(query); });
        } else {
            Report(state, h.Frame(apply));
            state.counters["matches"] = h.ViewModel().MatchCount();
            state.counters["rows_shown"] = h.ViewModel().Rows()->rowCount();
            h.Frame(remove);
        }
    }
    Counters(state);
}

// Return in the search box over a near-cap outline: the typed `query` submitted as the filter of both pages.
// The session page's filter runs on a worker; the UI thread's part is the frame after the submit and the
// frame in which the filter's rows are put in place, and the time is the longer of the two (goal: under
// 30 ms). The counters: submit_ms and in_place_ms, the worst of each; filtered_ms, how long until the rows
// were in place; clear_ms, the worst frame after clearing the filter again; submit_cpu_ms and
// in_place_cpu_ms, the UI thread's own processor time in those frames, which a loaded machine does not
// stretch. With `atOnce` the filter runs on the UI thread, as it did before, for comparison.
void BM_ReturnNearCap(benchmark::State& state, Text which, const char* query, bool atOnce) {
    Harness& h = Harness::Get();
    if (!h.Show(which)) {
        state.SkipWithError("text or window not available");
        return;
    }
    SessionInfoViewModel& vm = h.ViewModel();
    vm.SetMaxBytesFilteredAtOnceForTests(atOnce ? SIZE_MAX : SessionInfoViewModel::MaxBytesFilteredAtOnce);
    // The typed text and its suggestions come first, untimed.
    const auto type = [&] {
        h.Frame([&] { h.Shell().SetQuery(query); });
        return QTest::qWaitFor([&] { return !h.Shell().SuggestionsPending(); }, 60000);
    };
    if (!type()) {
        state.SkipWithError("the suggestions did not come within 60 s");
        return;
    }
    double submit = 0;
    double inPlace = 0;
    double filtered = 0;
    double clear = 0;
    double submitCpu = 0;
    double inPlaceCpu = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double ms = h.Frame([&] { h.Shell().Submit(QVariant()); });
        submitCpu = std::max(submitCpu, h.LastCpuMs());
        double landing = 0;
        const QDeadlineTimer deadline(60000);
        while (vm.FilterPending() && !deadline.hasExpired()) {
            landing = std::max(landing, h.Frame([] {}));
            inPlaceCpu = std::max(inPlaceCpu, h.LastCpuMs());
        }
        if (vm.FilterPending()) {
            state.SkipWithError("the filter's rows did not come within 60 s");
            break;
        }
        filtered = std::max(
            filtered,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        Report(state, std::max(ms, landing));
        submit = std::max(submit, ms);
        inPlace = std::max(inPlace, landing);
        state.counters["matches"] = vm.MatchCount();
        state.counters["rows_shown"] = vm.Rows()->rowCount();
        clear = std::max(clear, h.Frame([&] { h.Shell().ClearFilter(); }));
        if (!type()) {
            state.SkipWithError("the suggestions did not come within 60 s");
            break;
        }
    }
    vm.SetMaxBytesFilteredAtOnceForTests(SessionInfoViewModel::MaxBytesFilteredAtOnce);
    Counters(state);
    state.counters["submit_ms"] = submit;
    state.counters["in_place_ms"] = inPlace;
    state.counters["filtered_ms"] = filtered;
    state.counters["clear_ms"] = clear;
    state.counters["submit_cpu_ms"] = submitCpu;
    state.counters["in_place_cpu_ms"] = inPlaceCpu;
    h.Shell().ClearFilter();
    h.Frame([] {});
}

// How long until the suggestions of the query typed last have come, in milliseconds (-1: not within 60 s).
double SuggestionsMs(Harness& h, const std::chrono::steady_clock::time_point& since) {
    const auto has = [&] { return !h.Shell().Suggestions().isEmpty() && !h.Shell().SuggestionsPending(); };
    if (!QTest::qWaitFor(has, 60000))
        return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Types a key in the search box and takes it back in turn ("lap" and "la"): each rebuilds the suggestions
// from every entry and the open list.
void BM_SearchKey(benchmark::State& state, Text which) {
    Harness& h = Harness::Get();
    QQuickItem* field = h.Show(which) ? h.Find(QStringLiteral("searchField")) : nullptr;
    if (!field) {
        state.SkipWithError("text or window not available");
        return;
    }
    field->forceActiveFocus();
    h.Frame([&] {
        h.Key(Qt::Key_L, QStringLiteral("l"));
        h.Key(Qt::Key_A, QStringLiteral("a"));
    });
    int i = 0;
    double worst = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Report(state, h.Frame([&] {
            if (i++ % 2 == 0)
                h.Key(Qt::Key_P, QStringLiteral("p"));
            else
                h.Key(Qt::Key_Backspace);
        }));
        worst = std::max(worst, SuggestionsMs(h, start));
    }
    Counters(state);
    state.counters["suggestions_ms"] = worst;
    h.Shell().ClearFilter();
    h.Frame([] {});
}

// Pastes the 16,384-word query into the search box (and, untimed, clears it again): the UI thread's time to
// the next frame, the worker's pass coming after it.
void BM_PasteQuery(benchmark::State& state, Text which) {
    Harness& h = Harness::Get();
    QQuickItem* field = h.Show(which) ? h.Find(QStringLiteral("searchField")) : nullptr;
    if (!field) {
        state.SkipWithError("text or window not available");
        return;
    }
    field->forceActiveFocus();
    double worst = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Report(state, h.Frame([&] { field->setProperty("text", PastedQuery()); }));
        worst = std::max(worst, SuggestionsMs(h, start));
        h.Frame([&] { h.Shell().ClearFilter(); });
    }
    Counters(state);
    state.counters["suggestions_ms"] = worst;
    state.counters["query_chars"] = static_cast<double>(PastedQuery().size());
}

// Scrolls from the top to the end a page per frame; the time is the mean frame, the counters the worst.
void BM_ScrollThroughAll(benchmark::State& state, Text which) {
    Harness& h = Harness::Get();
    QQuickItem* list = h.Show(which) ? h.List() : nullptr;
    if (!list) {
        state.SkipWithError("text or window not available");
        return;
    }
    double worst = 0;
    double total = 0;
    int frames = 0;
    int slow = 0;
    for (auto _ : state) {
        list->setProperty("contentY", 0);
        h.Frame([] {});
        const double end = list->property("contentHeight").toDouble() - list->height();
        for (double y = list->height(); y < end + list->height(); y += list->height()) {
            const double ms = h.Frame([&] { list->setProperty("contentY", std::min(y, end)); });
            if (ms < 0) {
                state.SkipWithError("no frame");
                return;
            }
            worst = std::max(worst, ms);
            total += ms;
            slow += ms > 1000.0 / 60 ? 1 : 0;
            ++frames;
        }
        state.SetIterationTime(total / 1000.0 / std::max(frames, 1));
    }
    Counters(state);
    state.counters["frames"] = frames;
    state.counters["worst_ms"] = worst;
    state.counters["frames_over_16.7ms"] = slow;
}

#define QV_SESSION_BENCH(text)                                                                               \
    BENCHMARK_CAPTURE(BM_FrameWithNoWork, text, Text::text)->UseManualTime()->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(BM_Toggle, text##_collapse_DriverInfo, Text::text, "DriverInfo", false)                \
        ->UseManualTime()                                                                                    \
        ->Unit(benchmark::kMillisecond);                                                                     \
    BENCHMARK_CAPTURE(BM_Toggle, text##_expand_DriverInfo, Text::text, "DriverInfo", true)                   \
        ->UseManualTime()                                                                                    \
        ->Unit(benchmark::kMillisecond);                                                                     \
    BENCHMARK_CAPTURE(BM_Toggle, text##_collapse_SessionInfo, Text::text, "SessionInfo", false)              \
        ->UseManualTime()                                                                                    \
        ->Unit(benchmark::kMillisecond);                                                                     \
    BENCHMARK_CAPTURE(BM_Toggle, text##_expand_SessionInfo, Text::text, "SessionInfo", true)                 \
        ->UseManualTime()                                                                                    \
        ->Unit(benchmark::kMillisecond);                                                                     \
    BENCHMARK_CAPTURE(BM_Filter, text##_apply_lap, Text::text, "lap", false)                                 \
        ->UseManualTime()                                                                                    \
        ->Unit(benchmark::kMillisecond);                                                                     \
    BENCHMARK_CAPTURE(BM_Filter, text##_clear_lap, Text::text, "lap", true)                                  \
        ->UseManualTime()                                                                                    \
        ->Unit(benchmark::kMillisecond)

QV_SESSION_BENCH(Recorded);
QV_SESSION_BENCH(Generated);
BENCHMARK_CAPTURE(BM_FrameWithNoWork, Generated2MB, Text::Generated2MB)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchKey, Generated2MB, Text::Generated2MB)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PasteQuery, Generated2MB, Text::Generated2MB)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchKey, NonAscii2MB, Text::NonAscii2MB)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PasteQuery, NonAscii2MB, Text::NonAscii2MB)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchKey, NonAsciiNearCap, Text::NonAsciiNearCap)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PasteQuery, NonAsciiNearCap, Text::NonAsciiNearCap)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PasteQuery, HugeKeys, Text::HugeKeys)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
#define QV_RETURN_BENCH(name, text, query)                                                                   \
    BENCHMARK_CAPTURE(BM_ReturnNearCap, name, Text::text, query, false)                                      \
        ->UseManualTime()                                                                                    \
        ->Iterations(10)                                                                                     \
        ->Unit(benchmark::kMillisecond);                                                                     \
    BENCHMARK_CAPTURE(BM_ReturnNearCap, name##_at_once, Text::text, query, true)                             \
        ->UseManualTime()                                                                                    \
        ->Iterations(5)                                                                                      \
        ->Unit(benchmark::kMillisecond)
// A 60-car field's text as long as the cap allows; lines of one short key each, in ASCII (the most entries
// the budget admits) and in bytes of 0x80 and more, decoded. Queries that match many entries, and none.
QV_RETURN_BENCH(GeneratedNearCap_lap, GeneratedNearCap, "lap");
QV_RETURN_BENCH(GeneratedNearCap_none, GeneratedNearCap, "xyzzy");
QV_RETURN_BENCH(AsciiNearCap_ee, AsciiNearCap, "ee");
QV_RETURN_BENCH(AsciiNearCap_none, AsciiNearCap, "xyzzy");
QV_RETURN_BENCH(NonAsciiNearCap_e_acute, NonAsciiNearCap, "\xC3\xA9");
BENCHMARK_CAPTURE(BM_ScrollThroughAll, Generated, Text::Generated)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QPA_UPDATE_IDLE_TIME"))
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QQuickStyle::setStyle(QStringLiteral("Universal"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_harness.reset();
    return 0;
}
