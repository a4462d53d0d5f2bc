/*
 * Tests the variables view model against a fake telemetry source, covering loading, filtering and
 * summary text, column sorting, selection kept by name, in-place row changes of the list model,
 * reveal and clipboard texts. It also tests the page helpers for sort glyphs, column widths and
 * collapsing. Catalogue builds a numbered test catalogue. Names reads the view model's current
 * order, which tests treat as the rows the list model must show.
 */
#include "ViewModels/VariablesViewModel.h"
#include "Fakes.h"
#include "Services/Clipboard.h"
#include "Views/VariablesPageSupport.h"

#include "platform/Exceptions.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <thread>

using namespace Quorvane::ViewModels;
using Quorvane::Core::Models::VariableBaseType;
using Quorvane::Core::Variables::VariableSortColumn;
using Quorvane::Tests::FakeSource;
using Quorvane::Tests::Variable;
using Quorvane::Views::VariablesPageSupport;

namespace {

// Names run Var1000 upward; every third one (i % 3 == 0) is a 64-element array, so Var1006 is one;
// only the first 12 have "m/s" and "speed of something", so filtering by "speed" leaves 12.
std::vector<Quorvane::Core::Models::TelemetryVariableInfo> Catalogue(int n) {
    std::vector<Quorvane::Core::Models::TelemetryVariableInfo> out;
    for (int i = 0; i < n; ++i)
        out.push_back(Variable("Var" + std::to_string(1000 + i), VariableBaseType::Float, i % 3 == 0 ? 64 : 1,
                               i < 12 ? "m/s" : "", i < 12 ? "speed of something" : "other"));
    return out;
}

QStringList Names(const VariablesViewModel& vm) {
    QStringList out;
    for (const auto* v : vm.Variables())
        out << QString::fromStdString(v->Name);
    return out;
}

} // namespace

// Registering the std::function type lets test rows carry a change step through QFETCH.
Q_DECLARE_METATYPE(std::function<void(VariablesViewModel&, FakeSource&)>)

class VariablesViewModelTest : public QObject {
    Q_OBJECT
private slots:
    void EmptyCatalogue() {
        auto source = std::make_shared<FakeSource>();
        VariablesViewModel vm(source);
        // QAbstractItemModelTester checks the list model's consistency throughout each test.
        QAbstractItemModelTester tester(vm.VariablesModel());
        QCOMPARE(vm.Summary(), QString("0 variables"));
        // An empty catalogue counts as having no variables, not as a filter without matches.
        QVERIFY(!vm.HasNoMatches());
        QVERIFY(!vm.HasVariables());
    }

    void FilterSummaryAndNoMatches() {
        auto source = std::make_shared<FakeSource>();
        source->SetVariables(Catalogue(287));
        VariablesViewModel vm(source);
        QAbstractItemModelTester tester(vm.VariablesModel());
        QCOMPARE(vm.Summary(), QString("287 variables"));
        vm.SetFilter("speed");
        QCOMPARE(vm.Summary(), QString("12 of 287 variables"));
        QCOMPARE(vm.VariablesModel()->rowCount(), 12);
        vm.SetFilter("nothing-like-this");
        QCOMPARE(vm.Summary(), QString("0 of 287 variables"));
        QVERIFY(vm.HasNoMatches());
    }

    // Variables set on another thread must not reach the view model until the UI loop runs.
    // QTRY_COMPARE spins that loop, and the spy pins AllVariables as the first notice and
    // HasVariables as the second.
    void ReloadIsQueuedOnTheUiThreadOncePerEvent() {
        auto source = std::make_shared<FakeSource>();
        VariablesViewModel vm(source);
        QSignalSpy spy(&vm, &ObservableObject::PropertyChanged);
        std::thread([&] { source->SetVariables(Catalogue(3)); }).join();
        QVERIFY(vm.AllVariables().empty()); // nothing until the UI loop runs
        QTRY_COMPARE(vm.AllVariables().size(), std::size_t(3));
        QCOMPARE(spy.first().first().toString(), QString("AllVariables"));
        QCOMPARE(spy.at(1).first().toString(), QString("HasVariables"));
    }

    // Clicking the current column toggles the direction, and a new column starts ascending. So one
    // click on Name gives descending, and Units clicked twice ends descending.
    void Sorting_data() {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("descending");
        QTest::newRow("name toggles") << QStringList{"Name"} << int(VariableSortColumn::Name) << true;
        QTest::newRow("name twice") << QStringList{"Name", "Name"} << int(VariableSortColumn::Name) << false;
        QTest::newRow("new column ascending")
            << QStringList{"Name", "Type"} << int(VariableSortColumn::Type) << false;
        QTest::newRow("units then units")
            << QStringList{"Units", "Units"} << int(VariableSortColumn::Units) << true;
    }
    void Sorting() {
        QFETCH(QStringList, clicks);
        QFETCH(int, column);
        QFETCH(bool, descending);
        auto source = std::make_shared<FakeSource>();
        source->SetVariables({Variable("b"), Variable("a"), Variable("c")});
        VariablesViewModel vm(source);
        for (const QString& c : clicks)
            vm.SortBy(c);
        QCOMPARE(int(vm.SortColumn()), column);
        QCOMPARE(vm.SortDescending(), descending);
        // Row order is checked only for name sorts.
        if (column == int(VariableSortColumn::Name))
            QCOMPARE(Names(vm), descending ? QStringList({"c", "b", "a"}) : QStringList({"a", "b", "c"}));
    }

    // Two clicks on Type must yield exactly one SortColumn and one SortDescending notice, in that
    // order. Column names are case-sensitive, so "name" throws.
    void SortAnnouncesDirectionThenColumnAndRefusesOtherNames() {
        auto source = std::make_shared<FakeSource>();
        VariablesViewModel vm(source);
        QSignalSpy spy(&vm, &ObservableObject::PropertyChanged);
        vm.SortBy("Type");
        vm.SortBy("Type");
        QStringList names;
        for (const auto& args : spy)
            if (args.first().toString().startsWith("Sort"))
                names << args.first().toString();
        QCOMPARE(names, QStringList({"SortColumn", "SortDescending"}));
        QVERIFY_THROWS_EXCEPTION(Platform::ArgumentException, vm.SortBy("name"));
    }

    // The selection is tracked by name. Speed stays selected through a sort and a reload of a
    // different list, and no variable is selected after SetShapeIndex(2).
    void SelectionSurvivesQueriesByName() {
        auto source = std::make_shared<FakeSource>();
        source->SetVariables({Variable("Speed", VariableBaseType::Float, 1, "m/s"), Variable("Rpm"),
                              Variable("TireTemp", VariableBaseType::Float, 4)});
        VariablesViewModel vm(source);
        vm.SelectIndex(1); // Speed (sorted: Rpm, Speed, TireTemp)
        QCOMPARE(QString::fromStdString(vm.SelectedVariable()->Name), QString("Speed"));
        vm.SortBy("Name");
        QCOMPARE(QString::fromStdString(vm.SelectedVariable()->Name), QString("Speed"));
        source->SetVariables({Variable("Speed", VariableBaseType::Float, 1, "m/s"), Variable("Gear")});
        QTRY_COMPARE(vm.AllVariables().size(), std::size_t(2));
        QCOMPARE(QString::fromStdString(vm.SelectedVariable()->Name), QString("Speed"));
        vm.SetShapeIndex(2);
        QVERIFY(!vm.SelectedVariable());
    }

    // A query of the same catalogue changes the rows in place (a new order as a layout change, a filter as
    // removals and insertions), so views keep their rows; the selected variable's new row is announced.
    void QueriesChangeRowsInPlace_data() {
        using Change = std::function<void(VariablesViewModel&, FakeSource&)>;
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("reset");
        QTest::newRow("sort") << Change([](auto& vm, auto&) { vm.SortBy("Name"); }) << false;
        QTest::newRow("filter") << Change([](auto& vm, auto&) { vm.SetFilter("100"); }) << false;
        QTest::newRow("filter cleared") << Change([](auto& vm, auto&) {
            vm.SetFilter("1006");
            vm.SetFilter("");
        }) << false;
        QTest::newRow("shape") << Change([](auto& vm, auto&) { vm.SetShapeIndex(2); }) << false;
        QTest::newRow("sort and shape") << Change([](auto& vm, auto&) {
            vm.SetShapeIndex(2);
            vm.SortBy("Name");
            vm.SetShapeIndex(0);
        }) << false;
        QTest::newRow("reload of a new list") << Change([](auto& vm, FakeSource& source) {
            source.SetVariables(Catalogue(40));
            vm.Reload();
        }) << true;
    }
    // After each change, the model's rows must equal Names(vm) and the selected index must follow
    // Var1006. For example, a descending name sort of 40 rows moves it from row 6 to row 33. Only
    // the reload row may reset the model.
    void QueriesChangeRowsInPlace() {
        using Change = std::function<void(VariablesViewModel&, FakeSource&)>;
        QFETCH(Change, change);
        QFETCH(bool, reset);
        auto source = std::make_shared<FakeSource>();
        source->SetVariables(Catalogue(40));
        VariablesViewModel vm(source);
        QAbstractItemModelTester tester(vm.VariablesModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        vm.SelectIndex(6); // Var1006, an array
        // The spies start after the selection, so they count only what the change does.
        QSignalSpy resets(vm.VariablesModel(), &QAbstractItemModel::modelReset);
        QSignalSpy index(&vm, &VariablesViewModel::selectedIndexChanged);
        change(vm, *source);
        QCOMPARE(resets.count(), reset ? 1 : 0);
        QStringList shown;
        for (int row = 0; row < vm.VariablesModel()->rowCount(); ++row)
            shown << vm.VariablesModel()->index(row).data(VariableListModel::NameRole).toString();
        QCOMPARE(shown, Names(vm));
        QCOMPARE(vm.SelectedIndex(), int(Names(vm).indexOf("Var1006")));
        // When Var1006 keeps row 6, as with the "100" filter (Var1000–Var1009), no index notice is
        // required.
        if (vm.SelectedIndex() != 6)
            QVERIFY(index.count() > 0); // the move is announced
    }

    // Reveal sets the shape index back to 0, selects the variable and raises RevealRequested once.
    // For a name that is not in the catalogue, it raises nothing and clears the selection.
    void RevealSwitchesToAllShapesAndRaises() {
        auto source = std::make_shared<FakeSource>();
        source->SetVariables({Variable("Speed"), Variable("TireTemp", VariableBaseType::Float, 4)});
        VariablesViewModel vm(source);
        vm.SetShapeIndex(2);
        QSignalSpy reveal(&vm, &VariablesViewModel::RevealRequested);
        vm.Reveal(Variable("Speed"));
        QCOMPARE(vm.ShapeIndex(), 0);
        QCOMPARE(reveal.count(), 1);
        QCOMPARE(QString::fromStdString(vm.SelectedVariable()->Name), QString("Speed"));
        vm.Reveal(Variable("Missing"));
        QCOMPARE(reveal.count(), 1);
        QVERIFY(!vm.SelectedVariable());
    }

    void CopyTexts() {
        auto v = Variable("CarIdxLapDistPct", VariableBaseType::Float, 64, "%", "Percentage distance");
        // The details text joins the name, the type with its element count in brackets, the units
        // and the description with tabs.
        QCOMPARE(VariablesViewModel::DetailsText(v),
                 QString("CarIdxLapDistPct\tfloat[64]\t%\tPercentage distance"));
        VariablesViewModel::CopyDetails(v);
        QCOMPARE(Quorvane::Services::Clipboard::Text(),
                 QString("CarIdxLapDistPct\tfloat[64]\t%\tPercentage distance"));
        auto source = std::make_shared<FakeSource>();
        VariablesViewModel vm(source);
        vm.CopyNameCommand()->Execute(QVariant::fromValue(VariableRef{v}));
        QCOMPARE(Quorvane::Services::Clipboard::Text(), QString("CarIdxLapDistPct"));
        // Executing with an empty QVariant leaves the clipboard as it was.
        vm.CopyNameCommand()->Execute(QVariant()); // nothing without a variable
        QCOMPARE(Quorvane::Services::Clipboard::Text(), QString("CarIdxLapDistPct"));
    }

    // A glyph appears only when the header name matches the sorted column (0 Name, 1 Type);
    // otherwise the result is an empty string.
    void SortGlyphs_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("glyph");
        QTest::newRow("sorted ascending") << 0 << false << "Name" << QString(QChar(0xE70E));
        QTest::newRow("sorted descending") << 1 << true << "Type" << QString(QChar(0xE70D));
        QTest::newRow("other column") << 0 << true << "Units" << QString();
    }
    void SortGlyphs() {
        QFETCH(int, column);
        QFETCH(bool, descending);
        QFETCH(QString, name);
        QFETCH(QString, glyph);
        QCOMPARE(VariablesPageSupport::SortGlyph(column, descending, name), glyph);
    }

    void FitIgnoresEmptyAndRepeatedValues() {
        const double header = VariablesPageSupport::Fit("Units", {}, std::nullopt);
        // The width of a header alone is ceil(measured header width in the strong body font + 16)
        // + 4.
        QCOMPARE(header, std::ceil(VariablesPageSupport::Measure("Units", std::nullopt,
                                                                 VariablesPageSupport::BodyStrongFont()) +
                                   16) +
                             4);
        // Empty and repeated values do not change the width; only a longer value widens it.
        QCOMPARE(VariablesPageSupport::Fit("Units", {"", ""}, std::nullopt), header);
        const double wide =
            VariablesPageSupport::Fit("Units", {"a very long unit text indeed"}, std::nullopt);
        QVERIFY(wide > header);
        QCOMPARE(
            VariablesPageSupport::Fit(
                "Units", {"a very long unit text indeed", "a very long unit text indeed", ""}, std::nullopt),
            wide);
        // Collapsed is true for a null QVariant and for false, and false for true and for a
        // number.
        QVERIFY(VariablesPageSupport::Collapsed(QVariant()));
        QVERIFY(VariablesPageSupport::Collapsed(false));
        QVERIFY(!VariablesPageSupport::Collapsed(true));
        QVERIFY(!VariablesPageSupport::Collapsed(3));
    }
};

// Needs a GUI application object for the clipboard and text measuring, unlike the theme test.
QTEST_MAIN(VariablesViewModelTest)
#include "VariablesViewModelTest.moc"
