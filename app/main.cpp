// The process entry: the Qt application, the Universal style, then App's host, launch and the event loop.
#include "App.h"
#include "Application.h"

#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(QuorvanePlugin)

int main(int argc, char** argv) {
    Quorvane::Application application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quorvane"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tallowmere"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVANE_VERSION));
    QQuickStyle::setStyle(QStringLiteral("Universal"));

    Quorvane::App app(QCoreApplication::arguments());
    if (const int code = app.OnLaunched(); code != 0)
        return code;
    return QCoreApplication::exec();
}
