#include "PopupPressGuard.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Quorvane {

namespace {

// The item a pop-up draws in: the parent of its content and of its background.
QQuickItem* PopupItemOf(const QObject* popup) {
    for (const char* name : {"contentItem", "background"})
        if (auto* part = qobject_cast<QQuickItem*>(popup->property(name).value<QObject*>()))
            if (part->parentItem())
                return part->parentItem();
    return nullptr;
}

bool IsGuarded(const QObject* object) {
    return object->inherits("QQuickPopup") && !object->inherits("QQuickToolTip") &&
           object->property("visible").toBool();
}

bool Contains(QQuickItem* item, QPointF scenePosition) {
    return item && item->isVisible() && item->contains(item->mapFromScene(scenePosition));
}

// Whether the pointer went farther from `from` than a double click allows.
bool Moved(QPointF from, QPointF to) {
    const int distance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
    return std::abs(to.x() - from.x()) > distance || std::abs(to.y() - from.y()) > distance;
}

} // namespace

PopupPressGuard::PopupPressGuard(QQuickWindow* window) : QObject(window), m_window(window) {
    // On the application, so that it sees each event before the filters of the window's own parts (a
    // pop-up's overlay filters the window's events too).
    QCoreApplication::instance()->installEventFilter(this);
}

QList<PopupPressGuard::OpenPopup> PopupPressGuard::OpenPopups(QQuickWindow* window) {
    QList<OpenPopup> open;
    if (!window || !window->contentItem())
        return open;
    // Open pop-ups draw in the window's overlay; the search of the whole tree runs only while one does.
    QList<QQuickItem*> drawn;
    for (QQuickItem* layer : window->contentItem()->childItems())
        if (layer->inherits("QQuickOverlay"))
            for (QQuickItem* item : layer->childItems())
                if (item->isVisible())
                    drawn.append(item);
    if (drawn.isEmpty())
        return open;
    for (QObject* object : window->findChildren<QObject*>()) {
        if (!IsGuarded(object))
            continue;
        QQuickItem* item = PopupItemOf(object);
        if (item && drawn.contains(item))
            open.append({object, item});
    }
    // The overlay draws its items by z, then in their order.
    std::stable_sort(open.begin(), open.end(), [&drawn](const OpenPopup& a, const OpenPopup& b) {
        if (a.Item->z() != b.Item->z())
            return a.Item->z() < b.Item->z();
        return drawn.indexOf(a.Item) < drawn.indexOf(b.Item);
    });
    return open;
}

QList<QPointer<QObject>> PopupPressGuard::Outside(const QList<OpenPopup>& open, QPointF position) {
    QList<QPointer<QObject>> outside;
    for (const OpenPopup& popup : open) {
        if (Contains(popup.Item, position))
            return {};
        if (Contains(qobject_cast<QQuickItem*>(popup.Popup->property("passThrough").value<QObject*>()),
                     position))
            return {};
        outside.append(popup.Popup);
    }
    return outside;
}

void PopupPressGuard::Close(const QList<QPointer<QObject>>& popups) {
    for (auto it = popups.crbegin(); it != popups.crend(); ++it)
        if (QObject* popup = it->data())
            QMetaObject::invokeMethod(popup, "close");
}

void PopupPressGuard::CloseTaken() {
    m_taken = false;
    Close(std::exchange(m_closing, {}));
}

bool PopupPressGuard::Press(QQuickWindow* window, const QMouseEvent& press) {
    if (m_taken) {
        if ((press.buttons() & ~press.button()) != Qt::NoButton)
            return true; // another button of the press outside
        CloseTaken();    // that press's release went elsewhere (another window took the pointer)
    }
    // The application's own test for the second press of a double click.
    const bool second = press.button() == m_pressButton &&
                        press.timestamp() - m_pressTime <
                            quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval()) &&
                        !Moved(m_pressPlace, press.globalPosition());
    const bool firstWithPopup = m_pressWithPopup;
    const QList<OpenPopup> open = OpenPopups(window);
    m_pressButton = second ? Qt::NoButton : press.button();
    m_pressTime = press.timestamp();
    m_pressPlace = press.globalPosition();
    m_pressWithPopup = !open.isEmpty();

    m_closing = Outside(open, press.position());
    // The pop-up that took the first press closed with it: the rest of the double click is still its own.
    m_taken = !m_closing.isEmpty() || (open.isEmpty() && second && firstWithPopup);
    return m_taken;
}

bool PopupPressGuard::Wheel(QQuickWindow* window, const QEvent& event) {
    const auto& wheel = static_cast<const QWheelEvent&>(event);
    if (m_taken)
        return true; // turned during a press outside
    // The rest of a turn that began outside: a touchpad's scroll to its end, a wheel's notches while they
    // come as close together as a double click's presses.
    const bool goesOn =
        m_wheelTaken && ((wheel.phase() != Qt::NoScrollPhase && wheel.phase() != Qt::ScrollBegin) ||
                         (wheel.phase() == Qt::NoScrollPhase &&
                          wheel.timestamp() - m_wheelTime <
                              quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval())));
    m_wheelTime = wheel.timestamp();
    if (goesOn)
        return true;
    const QList<QPointer<QObject>> outside = Outside(OpenPopups(window), wheel.position());
    m_wheelTaken = !outside.isEmpty();
    // A wheel has no release: the pop-ups close at once.
    Close(outside);
    return m_wheelTaken;
}

bool PopupPressGuard::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::Wheel: {
        // Not cast while the window is destroyed: its last events come from a plain QWindow.
        auto* window = watched == m_window ? qobject_cast<QQuickWindow*>(watched) : nullptr;
        if (!window)
            return false;
        if (event->type() == QEvent::Wheel)
            return Wheel(window, *event);
        return Press(window, *static_cast<QMouseEvent*>(event));
    }
    case QEvent::MouseButtonDblClick:
        // It follows its press, wherever that went.
        return watched == m_window && m_taken;
    case QEvent::MouseMove: {
        if (watched != m_window)
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_pressButton != Qt::NoButton && Moved(m_pressPlace, mouse->globalPosition()))
            m_pressButton = Qt::NoButton; // the next press starts no double click
        if (m_taken && mouse->buttons() == Qt::NoButton)
            CloseTaken(); // the release went elsewhere
        return m_taken;
    }
    case QEvent::MouseButtonRelease:
        if (!m_taken || watched != m_window)
            return false;
        if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton)
            CloseTaken();
        return true;
    default:
        return false;
    }
}

} // namespace Quorvane
