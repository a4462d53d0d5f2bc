import QtQuick
import QtQuick.Templates as T

// Over the whole window while `popup` is open, below it: a press outside the popup is taken here and closes the
// popup on its release, so that, as with a desktop menu, the press that dismisses it acts on nothing else (a
// modal popup would not do: the pointer handlers of the items below still see the press it blocks). A press on
// `passThrough` goes on to it.
MouseArea {
    id: scrim
    objectName: "popupScrim"
    property T.Popup popup: null
    /// Any item of the window, for finding the window.
    property Item windowItem: null
    property Item passThrough: null

    parent: windowItem ? windowItem.Window.contentItem : null
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    z: 10000
    visible: popup !== null && popup.visible
    acceptedButtons: Qt.AllButtons
    onPressed: (mouse) => mouse.accepted = !passThrough
                                            || !passThrough.contains(mapToItem(passThrough, mouse.x, mouse.y))
    onReleased: if (popup) popup.close()
    onCanceled: if (popup) popup.close()
}
