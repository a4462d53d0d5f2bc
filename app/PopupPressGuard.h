#pragma once
// The window's one rule for its pop-ups (menus, the suggestion list, a combo box's list and any other
// `Popup` but tool tips): a press outside every open pop-up closes them on its release and reaches nothing
// else, as a desktop menu's does. The whole press (its moves, its release, other buttons pressed meanwhile)
// ends here. A press inside a pop-up goes to its content as usual; the content takes the press for itself
// (controls do, and a pointer handler in a pop-up takes an exclusive grab), so nothing below sees it. A
// pop-up may name an item beside it whose presses go through, in a property `passThrough` (a search field
// beside its list).
//
// It filters the window's events ahead of everything else, so it covers every pop-up the window ever shows,
// whoever declares it.
// UI thread only; owned by the window it guards.
#include <QList>
#include <QObject>
#include <QPointer>

class QQuickItem;
class QQuickWindow;

namespace Quorvane {

class PopupPressGuard : public QObject {
    Q_OBJECT
public:
    /// Starts guarding `window`; the guard is the window's child.
    explicit PopupPressGuard(QQuickWindow* window);

    /// An open pop-up and the item that draws it.
    struct OpenPopup {
        QObject* Popup = nullptr;
        QQuickItem* Item = nullptr;
    };
    /// The pop-ups open in `window`, tool tips left out, the topmost last.
    static QList<OpenPopup> OpenPopups(QQuickWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Whether a press at `position` (in the window) lies outside every open pop-up and every item they let
    /// presses through to; if so, remembers the pop-ups to close.
    bool TakesPress(QQuickWindow* window, QPointF position);
    void CloseTaken();

    QObject* m_window; // only compared: the window's last events come while it is destroyed
    QList<QPointer<QObject>> m_closing;
    bool m_taken = false; // a press outside is under way
};

} // namespace Quorvane
