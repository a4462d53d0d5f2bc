#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Quorvane::ViewModels {

Q_NAMESPACE
QML_NAMED_ELEMENT(AppPage)

/// The main window's pages; the names of the first two are also their navigation items' tags.
enum class AppPage : int { Variables = 0, SessionInfo = 1, Settings = 2 };
Q_ENUM_NS(AppPage)

/// "Variables", "SessionInfo" or "Settings".
QString ToString(AppPage page);

} // namespace Quorvane::ViewModels
