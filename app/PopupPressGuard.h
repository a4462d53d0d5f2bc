#pragma once
// The window's one rule for its pop-ups (menus, the suggestion list, a combo box's list and any other
// `Popup` but tool tips): a press outside every open pop-up closes them on its release and reaches nothing
// else, as a desktop menu's does. The whole press (its moves, its release, other buttons pressed meanwhile)
// ends here. A press inside a pop-up goes to its content as usual; the content takes the press for itself
// (controls do, and a pointer handler in a pop-up takes an exclusive grab), so nothing below sees it. A
// pop-up may name an item beside it whose presses go through, in a property `passThrough` (a search field
// beside its list).
//
// A double click is one gesture: when its first press came while a pop-up was open (inside it, beside it or
// outside it) and that press closed it, the second press, its double-click event and its release reach
// nothing. A wheel turned outside every open pop-up closes them at once and moves nothing beneath, for the
// whole turn: its notches while they follow each other as closely as a double click's presses, a touchpad's
// scroll to its end.
//
// It filters the window's events ahead of everything else, so it covers every pop-up the window ever shows,
// whoever declares it.
// UI thread only; owned by the window it guards.
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>

class QMouseEvent;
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
    /// The pop-ups of `open` when `position` (in the window) lies outside each of them and every item they
    /// let presses through to; else none.
    static QList<QPointer<QObject>> Outside(const QList<OpenPopup>& open, QPointF position);
    static void Close(const QList<QPointer<QObject>>& popups);
    bool Press(QQuickWindow* window, const QMouseEvent& press);
    bool Wheel(QQuickWindow* window, const QEvent& event);
    void CloseTaken();

    QObject* m_window; // only compared: the window's last events come while it is destroyed
    QList<QPointer<QObject>> m_closing;
    bool m_taken = false;      // a press outside is under way
    bool m_wheelTaken = false; // a turn of the wheel that began outside is under way
    quint64 m_wheelTime = 0;   // when its last step came

    // The last press, as the application judges double clicks: its button (none once it ended a double
    // click or the pointer left its place), time and place, and whether a pop-up was open at it.
    Qt::MouseButton m_pressButton = Qt::NoButton;
    quint64 m_pressTime = 0;
    QPointF m_pressPlace;
    bool m_pressWithPopup = false;
};

} // namespace Quorvane
