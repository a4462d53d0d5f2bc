#include "Views/SessionInfoPageSupport.h"

#include "Views/VariablesPageSupport.h"

#include <QJSEngine>

namespace Quorvane::Views {

SessionInfoPageSupport* SessionInfoPageSupport::create(QQmlEngine*, QJSEngine*) {
    static SessionInfoPageSupport* instance = new SessionInfoPageSupport;
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

Thickness SessionInfoPageSupport::Indent(int depth) {
    return Thickness{8.0 + 22.0 * depth, 0, 16, 0};
}

QString SessionInfoPageSupport::Chevron(bool isGroup, bool isExpanded) {
    if (!isGroup)
        return QString();
    return isExpanded ? QString(QChar(0xE70D)) : QString(QChar(0xE76C));
}

bool SessionInfoPageSupport::Collapsed(const QVariant& value) {
    return VariablesPageSupport::Collapsed(value);
}

} // namespace Quorvane::Views
