// The process entry: the Qt application, the Universal style, the termination signals, then App's host,
// launch and the event loop.
#include "App.h"
#include "Application.h"
#include "Services/TerminationSignal.h"

#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(QuorvanePlugin)

int main(int argc, char** argv) {
    Quorvane::Application application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quorvane"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tallowmere"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVANE_VERSION));
    QQuickStyle::setStyle(QStringLiteral("Universal"));

    // SIGTERM (a session's end, `kill`) and SIGINT stop the hosted services and close the log as closing the
    // window does. A signal during the launch is handled once the event loop runs.
    Quorvane::Services::TerminationSignal termination;
    QObject::connect(&termination, &Quorvane::Services::TerminationSignal::Received, &application,
                     [] { Quorvane::App::Quit(); });

    Quorvane::App app(QCoreApplication::arguments());
    if (const int code = app.OnLaunched(); code != 0)
        return code;
    return QCoreApplication::exec();
}
