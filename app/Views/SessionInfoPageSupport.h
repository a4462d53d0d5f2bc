#pragma once
// The functions the session-info page's bindings call (SessionInfoPage.qml).
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace Quorvane::Views {

/// Left, top, right and bottom, in pixels.
struct Thickness {
    Q_GADGET
    QML_VALUE_TYPE(thickness)
    Q_PROPERTY(double left MEMBER Left CONSTANT)
    Q_PROPERTY(double top MEMBER Top CONSTANT)
    Q_PROPERTY(double right MEMBER Right CONSTANT)
    Q_PROPERTY(double bottom MEMBER Bottom CONSTANT)
public:
    double Left = 0;
    double Top = 0;
    double Right = 0;
    double Bottom = 0;
    bool operator==(const Thickness&) const = default;
};

class SessionInfoPageSupport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static SessionInfoPageSupport* create(QQmlEngine*, QJSEngine*);

    /// 8 + 22 × depth, 0, 16, 0.
    Q_INVOKABLE static Quorvane::Views::Thickness Indent(int depth);
    /// The left of `Indent`, without making a value object (the rows' bindings call it while scrolling).
    Q_INVOKABLE static double IndentLeft(int depth) { return Indent(depth).Left; }
    /// "" for a leaf, U+E70D for an expanded group, U+E76C for a collapsed one.
    Q_INVOKABLE static QString Chevron(bool isGroup, bool isExpanded);
    /// Shown for none and false, hidden for anything else.
    Q_INVOKABLE static bool Collapsed(const QVariant& value);
    /// The row to select after `key` (a Qt::Key) in a list of `count` rows of which `rowsPerPage` fit in
    /// view, from `current` (-1 for none): Up and Down move by one, Page Up and Page Down by a page less
    /// one row (so the row at the page's edge stays in view), Home and End to the ends. -1 when the list is
    /// empty; -2 for any other key.
    Q_INVOKABLE static int SelectionAfterKey(int key, int current, int count, int rowsPerPage);
};

} // namespace Quorvane::Views
