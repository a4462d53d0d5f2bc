import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal
import QtQuick.Layouts

// The navigation pane: tagged menu items at the top and the built-in settings item at the bottom. It shows the
// selection it is given and reports the user's choice through `itemInvoked`; it never selects on its own. The
// items are in the Tab order (Space or Enter chooses one), and each item's tool tip names its shortcut key. A
// press or a wheel anywhere on the pane, between its items too, reaches only the pane.
Rectangle {
    id: nav
    property var menuItems: [] // [{ tag, label, glyph, shortcut }]
    property string selectedTag: ""
    property string settingsTag: "Settings"
    property string settingsShortcut: ""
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
        property string shortcut
        objectName: "navItem" + tag
        width: nav.width
        height: 40
        highlighted: nav.selectedTag === tag
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true // for the tool tips, whatever the platform's hint
        Accessible.name: label
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: shortcut.length > 0 ? label + " (" + shortcut + ")" : label
        Keys.onReturnPressed: nav.itemInvoked(tag)
        Keys.onEnterPressed: nav.itemInvoked(tag)
        contentItem: Row {
            spacing: 12
            Label { text: item.glyph; width: 20; horizontalAlignment: Text.AlignHCenter; font.pixelSize: 15 }
            Label { text: item.label; visible: nav.isPaneOpen; font.pixelSize: 14; elide: Text.ElideRight }
        }
        background: Rectangle {
            color: item.highlighted ? (nav.dark ? "#2d2d2d" : "#e9e9e9")
                 : item.hovered ? (nav.dark ? "#292929" : "#ededed") : "transparent"
            radius: 4
            border.width: item.visualFocus ? 2 : 0
            border.color: Universal.foreground
            Rectangle {
                visible: item.highlighted
                width: 3; height: 16; radius: 2
                anchors.verticalCenter: parent.verticalCenter
                color: Universal.accent
            }
        }
        onClicked: nav.itemInvoked(tag)
    }

    // The pane's blank area takes the presses and the wheel on it for itself: nothing beneath the pane, when it
    // lies over the content, sees them.
    MouseArea {
        objectName: "navBlank"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: (wheel) => wheel.accepted = true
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
                shortcut: modelData.shortcut || ""
            }
        }
        Item { Layout.fillHeight: true }
        NavItem {
            tag: nav.settingsTag
            glyph: "\u2699"
            label: "Settings"
            shortcut: nav.settingsShortcut
        }
    }
}
