/*
 * Tests RelayCommand's two forms. The plain form runs only while its predicate allows it. The
 * asynchronous form stays running until its body calls the done callback it was given. An
 * exception escaping an async body goes to a process-wide handler.
 */
#include "ViewModels/RelayCommand.h"

#include <QSignalSpy>
#include <QtTest>

#include <stdexcept>

using Quorvane::ViewModels::RelayCommand;

class RelayCommandTest : public QObject {
    Q_OBJECT
private slots:
    // Until done is called, the command is running and refuses a second Execute. Calling done
    // re-enables it, with CanExecuteChanged fired once on start and once on finish.
    void AsyncCommandCannotStartTwice() {
        std::function<void()> finish;
        int runs = 0;
        std::unique_ptr<RelayCommand> cmd(
            RelayCommand::Async([&](const QVariant&, std::function<void()> done) {
                ++runs;
                finish = std::move(done);
            }));
        QSignalSpy spy(cmd.get(), &RelayCommand::CanExecuteChanged);
        cmd->Execute();
        QVERIFY(cmd->IsRunning());
        QVERIFY(!cmd->CanExecute());
        cmd->Execute();
        QCOMPARE(runs, 1);
        finish();
        QVERIFY(cmd->CanExecute());
        QCOMPARE(spy.count(), 2);
        cmd->Execute();
        QCOMPARE(runs, 2);
    }

    void PredicateAndEscapingExceptions() {
        bool allowed = false;
        int runs = 0;
        RelayCommand cmd([&](const QVariant&) { ++runs; }, [&](const QVariant&) { return allowed; });
        cmd.Execute();
        QCOMPARE(runs, 0);
        allowed = true;
        cmd.Execute();
        QCOMPARE(runs, 1);

        std::vector<std::string> reported;
        RelayCommand::SetUnhandledExceptionHandler([&](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                reported.push_back(ex.what());
            }
        });
        std::unique_ptr<RelayCommand> failing(RelayCommand::Async(
            [](const QVariant&, std::function<void()>) { throw std::runtime_error("boom"); }));
        // The throw reaches the handler and still clears the running state.
        failing->Execute();
        QCOMPARE(reported, std::vector<std::string>{"boom"});
        QVERIFY(!failing->IsRunning());
        // Clearing the static handler keeps it from reaching other tests.
        RelayCommand::SetUnhandledExceptionHandler({});
    }
};

QTEST_GUILESS_MAIN(RelayCommandTest)
#include "RelayCommandTest.moc"
