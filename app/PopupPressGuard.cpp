#include "PopupPressGuard.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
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

bool PopupPressGuard::TakesPress(QQuickWindow* window, QPointF position) {
    const QList<OpenPopup> open = OpenPopups(window);
    if (open.isEmpty())
        return false;
    for (const OpenPopup& popup : open) {
        if (Contains(popup.Item, position))
            return false;
        if (Contains(qobject_cast<QQuickItem*>(popup.Popup->property("passThrough").value<QObject*>()),
                     position))
            return false;
    }
    m_closing.clear();
    for (const OpenPopup& popup : open)
        m_closing.append(popup.Popup);
    return true;
}

void PopupPressGuard::CloseTaken() {
    m_taken = false;
    const auto closing = std::exchange(m_closing, {});
    for (auto it = closing.crbegin(); it != closing.crend(); ++it)
        if (QObject* popup = it->data())
            QMetaObject::invokeMethod(popup, "close");
}

bool PopupPressGuard::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // Not cast while the window is destroyed: its last events come from a plain QWindow.
        auto* window = watched == m_window ? qobject_cast<QQuickWindow*>(watched) : nullptr;
        if (!window)
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_taken) {
            if ((mouse->buttons() & ~mouse->button()) != Qt::NoButton)
                return true; // another button of the press outside
            CloseTaken();    // that press's release went elsewhere (another window took the pointer)
        }
        m_taken = TakesPress(window, mouse->position());
        return m_taken;
    }
    case QEvent::MouseMove:
        if (watched != m_window)
            return false;
        if (m_taken && static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton)
            CloseTaken(); // the release went elsewhere
        return m_taken;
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
