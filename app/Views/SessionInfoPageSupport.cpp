/*
 * Pure helpers for the session-info page's rows: indentation by depth, the group chevron, the
 * visibility test shared with the variables page, and keyboard selection moves.
 */
#include "Views/SessionInfoPageSupport.h"

#include "Views/VariablesPageSupport.h"

#include <QJSEngine>

#include <algorithm>

namespace Quorvane::Views {

SessionInfoPageSupport* SessionInfoPageSupport::create(QQmlEngine*, QJSEngine*) {
    static SessionInfoPageSupport* instance = new SessionInfoPageSupport;
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

Thickness SessionInfoPageSupport::Indent(int depth) {
    // Depth 2 gives a left of 8 + 44 = 52.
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

int SessionInfoPageSupport::SelectionAfterKey(int key, int current, int count, int rowsPerPage) {
    // A page moves one row fewer than fit, but at least one: with 10 rows in view a page is 9.
    const int page = std::max(1, rowsPerPage - 1);
    int next;
    switch (key) {
    case Qt::Key_Up:
        next = current - 1;
        break;
    case Qt::Key_Down:
        // With no selection, Down lands on the first row, and Page Down counts from row 0.
        next = current < 0 ? 0 : current + 1;
        break;
    case Qt::Key_PageUp:
        next = current - page;
        break;
    case Qt::Key_PageDown:
        next = std::max(current, 0) + page;
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = count - 1;
        break;
    default:
        return -2;
    }
    // Every move is clamped into the list: Up from -1 gives -2, which becomes 0.
    return count <= 0 ? -1 : std::clamp(next, 0, count - 1);
}

} // namespace Quorvane::Views
