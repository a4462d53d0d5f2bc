import QtQuick
import QtQuick.Controls

// The copy menu of a list's rows, one per list: the list sets what the menu acts on (for example a `variable`
// property it adds) and opens it beside the row or at the pointer. The first item is the one Ctrl+C also runs.
Menu {
    id: menu
    // The window closes it on a press outside, which goes no further.
    closePolicy: Popup.CloseOnEscape
    property string firstText
    property string secondText
    signal firstTriggered()
    signal secondTriggered()

    MenuItem { text: menu.firstText; onTriggered: menu.firstTriggered() }
    MenuItem { text: menu.secondText; onTriggered: menu.secondTriggered() }
}
