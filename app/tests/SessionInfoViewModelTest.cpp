#include "ViewModels/SessionInfoViewModel.h"
#include "Fakes.h"
#include "Services/Clipboard.h"
#include "Views/SessionInfoPageSupport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace Quorvane::ViewModels;
using Quorvane::Tests::FakeSource;
using Quorvane::Views::SessionInfoPageSupport;

namespace {

const char* const Yaml = "WeekendInfo:\n"
                         " TrackName: spielberg\n"
                         " TrackDisplayName: Red Bull Ring\n"
                         " TrackConfigName: Grand Prix\n"
                         " Inner:\n"
                         "  Deep: 1\n"
                         "  Deeper: 2\n"
                         "DriverInfo:\n"
                         " DriverCarIdx: 3\n"
                         "Top: 1\n";

QStringList Paths(SessionInfoViewModel& vm) {
    QStringList out;
    for (int i = 0; i < vm.Rows()->Count(); ++i)
        out << vm.Rows()->At(i)->Path();
    return out;
}

SessionRowItem* Row(SessionInfoViewModel& vm, const QString& path) {
    for (int i = 0; i < vm.Rows()->Count(); ++i)
        if (vm.Rows()->At(i)->Path() == path)
            return vm.Rows()->At(i);
    return nullptr;
}

} // namespace

class SessionInfoViewModelTest : public QObject {
    Q_OBJECT
private slots:
    void SummaryCountsLeavesAndUpdates() {
        auto source = std::make_shared<FakeSource>();
        SessionInfoViewModel vm(source);
        QAbstractItemModelTester tester(vm.Rows());
        QCOMPARE(vm.Summary(), QString());
        QVERIFY(!vm.HasYaml());
        source->SetYaml(std::string(Yaml));
        QTRY_VERIFY(vm.HasYaml());
        QCOMPARE(vm.Summary(), QString("7 entries"));
        source->SetYaml(std::string(Yaml) + "More: 2\n");
        QTRY_COMPARE(vm.Summary(), QString("8 entries · updated 1× this session"));
        QSignalSpy spy(&vm, &ObservableObject::PropertyChanged);
        source->SetYaml(std::string(Yaml) + "More: 2\n");
        QTest::qWait(10);
        QCOMPARE(spy.count(), 0);
        source->SetYaml(std::nullopt);
        QTRY_VERIFY(!vm.HasYaml());
        source->SetYaml(std::string(Yaml));
        QTRY_COMPARE(vm.Summary(), QString("7 entries"));
    }

    void TrackName_data() {
        QTest::addColumn<QString>("yaml");
        QTest::addColumn<QString>("track");
        QTest::newRow("display and config") << QString(Yaml) << "Red Bull Ring Grand Prix";
        QTest::newRow("short name wins, no config")
            << "WeekendInfo:\n TrackDisplayShortName: RBR\n TrackDisplayName: Red Bull Ring\n"
            << "RBR";
        QTest::newRow("none") << "WeekendInfo:\n TrackName: x\n" << QString();
    }
    void TrackName() {
        QFETCH(QString, yaml);
        QFETCH(QString, track);
        auto source = std::make_shared<FakeSource>();
        source->SetYaml(yaml.toStdString());
        SessionInfoViewModel vm(source);
        QCOMPARE(vm.TrackName().has_value(), !track.isEmpty());
        QCOMPARE(vm.TrackNameText(), track);
    }

    void CollapseHidesDescendantsAndRemembersInnerGroups() {
        auto source = std::make_shared<FakeSource>();
        source->SetYaml(std::string(Yaml));
        SessionInfoViewModel vm(source);
        QAbstractItemModelTester tester(vm.Rows());
        QCOMPARE(vm.Rows()->Count(), 10);
        vm.Toggle(Row(vm, "WeekendInfo.Inner"));
        QVERIFY(!Paths(vm).contains("WeekendInfo.Inner.Deep"));
        QVERIFY(Paths(vm).contains("DriverInfo"));
        vm.Toggle(Row(vm, "WeekendInfo"));
        QCOMPARE(Paths(vm), QStringList({"WeekendInfo", "DriverInfo", "DriverInfo.DriverCarIdx", "Top"}));
        QVERIFY(!Row(vm, "WeekendInfo")->IsExpanded());
        vm.Toggle(Row(vm, "WeekendInfo"));
        QVERIFY(Paths(vm).contains("WeekendInfo.Inner"));
        QVERIFY(!Paths(vm).contains("WeekendInfo.Inner.Deep"));
        vm.Toggle(Row(vm, "Top")); // a leaf: nothing
        QCOMPARE(vm.Rows()->Count(), 8);
    }

    void FilterKeepsAncestorsAndCountsHiddenMatches() {
        auto source = std::make_shared<FakeSource>();
        source->SetYaml(std::string(Yaml));
        SessionInfoViewModel vm(source);
        vm.Toggle(Row(vm, "WeekendInfo.Inner"));
        vm.SetFilter("Deep");
        QCOMPARE(Paths(vm), QStringList({"WeekendInfo", "WeekendInfo.Inner"}));
        QCOMPARE(vm.MatchCount(), 2);
        vm.SetFilter("   ");
        QCOMPARE(vm.MatchCount(), 0);
        vm.SetFilter("zzz");
        QVERIFY(vm.HasNoMatches());
    }

    void RevealExpandsSelectsAndRaises() {
        auto source = std::make_shared<FakeSource>();
        source->SetYaml(std::string(Yaml));
        SessionInfoViewModel vm(source);
        vm.Toggle(Row(vm, "WeekendInfo.Inner"));
        vm.Toggle(Row(vm, "WeekendInfo"));
        QSignalSpy spy(&vm, &SessionInfoViewModel::RevealRequested);
        vm.Reveal("WeekendInfo.Inner.Deeper");
        QCOMPARE(spy.count(), 1);
        QVERIFY(vm.SelectedRow());
        QCOMPARE(vm.SelectedRow()->Path(), QString("WeekendInfo.Inner.Deeper"));
        vm.Reveal("No.Such.Path");
        QCOMPARE(spy.count(), 1);
        QVERIFY(!vm.SelectedRow());
    }

    void SelectionFollowsThePathAcrossVersions() {
        auto source = std::make_shared<FakeSource>();
        source->SetYaml(std::string(Yaml));
        SessionInfoViewModel vm(source);
        vm.SetSelectedRow(Row(vm, "Top"));
        source->SetYaml("Top: 2\n" + std::string(Yaml).substr(0, std::string(Yaml).find("Top:")));
        QTRY_COMPARE(vm.Rows()->At(0)->Path(), QString("Top"));
        QCOMPARE(vm.SelectedRow(), vm.Rows()->At(0));
        source->SetYaml("Other: 1\n");
        QTRY_COMPARE(vm.Rows()->Count(), 1);
        QVERIFY(!vm.SelectedRow());
        source->SetYaml("Other: 1\nTop: 3\n");
        QTRY_COMPARE(vm.Rows()->Count(), 2);
        QVERIFY(vm.SelectedRow());
        QCOMPARE(vm.SelectedRow()->Path(), QString("Top"));
    }

    void CopyAndBindingFunctions() {
        auto source = std::make_shared<FakeSource>();
        source->SetYaml(std::string(Yaml));
        SessionInfoViewModel vm(source);
        vm.CopyValueCommand()->Execute(QVariant::fromValue(Row(vm, "WeekendInfo")));
        QCOMPARE(Quorvane::Services::Clipboard::Text(), QString());
        vm.CopyPathCommand()->Execute(QVariant::fromValue(Row(vm, "WeekendInfo.TrackName")));
        QCOMPARE(Quorvane::Services::Clipboard::Text(), QString("WeekendInfo.TrackName"));
        vm.CopyValueCommand()->Execute(QVariant::fromValue(Row(vm, "WeekendInfo.TrackName")));
        QCOMPARE(Quorvane::Services::Clipboard::Text(), QString("spielberg"));
        QCOMPARE(SessionInfoPageSupport::Indent(2), (Quorvane::Views::Thickness{52, 0, 16, 0}));
        QCOMPARE(SessionInfoPageSupport::Indent(0), (Quorvane::Views::Thickness{8, 0, 16, 0}));
        QCOMPARE(SessionInfoPageSupport::Chevron(true, false), QString(QChar(0xE76C)));
        QCOMPARE(SessionInfoPageSupport::Chevron(true, true), QString(QChar(0xE70D)));
        QCOMPARE(SessionInfoPageSupport::Chevron(false, true), QString());
    }

    void RealRecordedSessionText() {
        // The session text of a real recording is not read here (that is the core's); a large outline keeps
        // its rows consistent through collapse and filter.
        std::string big;
        for (int i = 0; i < 200; ++i)
            big += "Group" + std::to_string(i) + ":\n Key: value " + std::to_string(i) + "\n";
        auto source = std::make_shared<FakeSource>();
        source->SetYaml(big);
        SessionInfoViewModel vm(source);
        QAbstractItemModelTester tester(vm.Rows());
        QCOMPARE(vm.Rows()->Count(), 400);
        vm.SetFilter("value 19");
        QCOMPARE(vm.MatchCount(), 11);
        vm.SetFilter("");
        QCOMPARE(vm.Rows()->Count(), 400);
    }
};

QTEST_MAIN(SessionInfoViewModelTest)
#include "SessionInfoViewModelTest.moc"
