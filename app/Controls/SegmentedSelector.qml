import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal

// A row of mutually exclusive segments; `selectedIndex` is the lit one. A click or the arrow keys report the
// choice through `activated` and never write `selectedIndex` themselves, so a binding of `selectedIndex` to a
// view model holds: the owner answers `activated` by setting the model, and the binding lights the segment.
FocusScope {
    id: selector
    property var items: []
    property int selectedIndex: 0
    signal activated(int index)
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    activeFocusOnTab: true
    Accessible.role: Accessible.PageTabList

    function choose(index: int) {
        if (index >= 0 && index < repeater.count)
            selector.activated(index)
    }
    Keys.onLeftPressed: choose(selectedIndex - 1)
    Keys.onRightPressed: choose(selectedIndex + 1)

    Row {
        id: row
        Repeater {
            id: repeater
            model: selector.items
            delegate: Button {
                objectName: "segment"
                required property int index
                required property string modelData
                text: modelData
                checkable: false // a click must not toggle `checked`: that would cut its binding
                checked: index === selector.selectedIndex
                flat: !checked
                focusPolicy: Qt.NoFocus
                Accessible.role: Accessible.PageTab
                Accessible.checked: checked
                onClicked: selector.choose(index)
                // White on the accent, in both themes (the style's dark text on it is too faint).
                contentItem: Text {
                    text: parent.text
                    font: parent.font
                    color: parent.checked ? "#ffffff" : Universal.foreground
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
            }
        }
    }
    Rectangle {
        anchors.fill: row
        anchors.margins: -2
        visible: selector.activeFocus
        color: "transparent"
        border.width: 2
        border.color: Universal.foreground
        radius: 2
    }
}
