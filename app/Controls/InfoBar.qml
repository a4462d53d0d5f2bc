import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal

// A bar across the page with a title, a message, an optional action and a close button. The message wraps to the
// width the bar is given: the bar's height follows the message, its own width never does, so a long message
// (a path, say) cannot widen the page or make its layout measure again and again.
Rectangle {
    id: bar
    property string title: ""
    property string message: ""
    property bool isOpen: true
    property bool isClosable: true
    property string severity: "informational" // "informational", "success", "warning", "error"
    property string actionText: ""
    property var actionCommand: null
    property var closeButtonCommand: null
    // The width the message wraps to. A bar inside a layout is best given its layout's width here: its own
    // width is set while the layout arranges, and a height that follows it would make the layout arrange again.
    property real wrapWidth: width

    readonly property bool dark: Universal.theme === Universal.Dark
    visible: isOpen
    implicitWidth: 240
    implicitHeight: visible ? Math.max(titleLabel.implicitHeight, messageLabel.implicitHeight,
                                       actions.implicitHeight) + 16 : 0
    radius: 4
    color: severity === "error" ? (dark ? "#442726" : "#fde7e9")
         : severity === "warning" ? (dark ? "#433519" : "#fff4ce")
         : severity === "success" ? (dark ? "#393d1b" : "#dff6dd")
         : (dark ? "#2b2b2b" : "#f4f4f4")
    border.color: dark ? "#3a3a3a" : "#e0e0e0"

    Label {
        id: titleLabel
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        text: bar.title
        font.bold: true
        visible: bar.title.length > 0
    }
    Label {
        id: messageLabel
        objectName: "infoBarMessage"
        x: titleLabel.visible ? titleLabel.x + titleLabel.width + 12 : 8
        width: Math.max(0, bar.wrapWidth - 8 - actions.width - 12 - x)
        anchors.verticalCenter: parent.verticalCenter
        text: bar.message
        wrapMode: Text.Wrap
    }
    Row {
        id: actions
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        Button {
            text: bar.actionText
            visible: bar.actionText.length > 0 && bar.actionCommand !== null
            enabled: bar.actionCommand !== null && bar.actionCommand.canExecute
            onClicked: bar.actionCommand.Execute()
        }
        ToolButton {
            text: "\u2715"
            visible: bar.isClosable
            Accessible.name: "Close"
            onClicked: {
                if (bar.closeButtonCommand)
                    bar.closeButtonCommand.Execute()
                else
                    bar.isOpen = false
            }
        }
    }
}
