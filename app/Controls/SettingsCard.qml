import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal
import QtQuick.Layouts

// One settings row: a header and description on the left, a control on the right; clickable when it has a
// command. A clickable card, or one marked `tabStop` (a card with nothing to operate, read by its header and
// description), takes the keyboard focus with Tab; Enter or Space runs the command.
Rectangle {
    id: card
    property string header: ""
    property string description: ""
    property var command: null
    property bool tabStop: false
    default property alias content: slot.data
    activeFocusOnTab: command !== null || tabStop
    Accessible.role: command !== null ? Accessible.Button : Accessible.StaticText
    Accessible.name: header
    Accessible.description: description
    Keys.onPressed: (event) => {
        if (card.command !== null && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space)) {
            card.command.Execute()
            event.accepted = true
        }
    }

    readonly property bool dark: Universal.theme === Universal.Dark
    implicitHeight: Math.max(64, layout.implicitHeight + 24)
    radius: 4
    color: area.containsMouse && command !== null ? (dark ? "#323232" : "#f0f0f0") : (dark ? "#2b2b2b" : "#fbfbfb")
    border.color: activeFocus ? Universal.foreground : (dark ? "#1d1d1d" : "#e5e5e5")
    border.width: activeFocus ? 2 : 1

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        enabled: card.command !== null
        cursorShape: card.command !== null ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: card.command.Execute()
    }
    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 16
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label { text: card.header; font.pixelSize: 14 }
            Label {
                text: card.description
                visible: text.length > 0
                opacity: 0.7
                font.pixelSize: 12
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        Row { id: slot; spacing: 8; Layout.alignment: Qt.AlignVCenter }
        Label { text: "\u203A"; visible: card.command !== null; font.pixelSize: 18 }
    }
}
