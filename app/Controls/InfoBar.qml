import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal
import QtQuick.Layouts

// A bar across the page with a title, a message, an optional action and a close button.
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

    readonly property bool dark: Universal.theme === Universal.Dark
    visible: isOpen
    implicitHeight: visible ? row.implicitHeight + 16 : 0
    radius: 4
    color: severity === "error" ? (dark ? "#442726" : "#fde7e9")
         : severity === "warning" ? (dark ? "#433519" : "#fff4ce")
         : severity === "success" ? (dark ? "#393d1b" : "#dff6dd")
         : (dark ? "#2b2b2b" : "#f4f4f4")
    border.color: dark ? "#3a3a3a" : "#e0e0e0"

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 8
        spacing: 12
        Label {
            text: bar.title
            font.bold: true
            visible: bar.title.length > 0
        }
        Label {
            objectName: "infoBarMessage"
            text: bar.message
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.minimumWidth: 0
        }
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
