import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A row of mutually exclusive buttons; `selectedIndex` is the chosen one.
Row {
    id: selector
    property var items: []
    property int selectedIndex: 0
    signal activated(int index)
    spacing: 0

    Repeater {
        model: selector.items
        delegate: Button {
            required property int index
            required property string modelData
            text: modelData
            checkable: true
            checked: index === selector.selectedIndex
            flat: !checked
            onClicked: {
                selector.selectedIndex = index
                selector.activated(index)
            }
        }
    }
}
