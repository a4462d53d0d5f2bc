import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal
import QtQuick.Layouts

// The navigation pane: tagged menu items at the top and the built-in settings item at the bottom. It shows the
// selection it is given and reports the user's choice through `itemInvoked`; it never selects on its own.
Rectangle {
    id: nav
    property var menuItems: [] // [{ tag, label, glyph }]
    property string selectedTag: ""
    property string settingsTag: "Settings"
    property bool isPaneOpen: true
    signal itemInvoked(string tag)

    readonly property bool dark: Universal.theme === Universal.Dark
    implicitWidth: isPaneOpen ? 200 : 48
    color: dark ? "#202020" : "#f3f3f3"
    Behavior on implicitWidth { NumberAnimation { duration: 120 } }

    component NavItem: ItemDelegate {
        id: item
        property string tag
        property string glyph
        property string label
        width: nav.width
        height: 40
        highlighted: nav.selectedTag === tag
        Accessible.name: label
        contentItem: Row {
            spacing: 12
            Label { text: item.glyph; width: 20; horizontalAlignment: Text.AlignHCenter; font.pixelSize: 15 }
            Label { text: item.label; visible: nav.isPaneOpen; font.pixelSize: 14; elide: Text.ElideRight }
        }
        background: Rectangle {
            color: item.highlighted ? (nav.dark ? "#2d2d2d" : "#e9e9e9")
                 : item.hovered ? (nav.dark ? "#292929" : "#ededed") : "transparent"
            radius: 4
            Rectangle {
                visible: item.highlighted
                width: 3; height: 16; radius: 2
                anchors.verticalCenter: parent.verticalCenter
                color: Universal.accent
            }
        }
        onClicked: nav.itemInvoked(tag)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 4
        spacing: 2
        Repeater {
            model: nav.menuItems
            delegate: NavItem {
                required property var modelData
                tag: modelData.tag
                glyph: modelData.glyph
                label: modelData.label
            }
        }
        Item { Layout.fillHeight: true }
        NavItem {
            tag: nav.settingsTag
            glyph: "\u2699"
            label: "Settings"
        }
    }
}
