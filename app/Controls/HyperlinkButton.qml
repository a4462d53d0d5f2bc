import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal

// A button drawn as a link: accent-coloured underlined text, a pointing hand under the pointer, a focus frame
// for the keyboard; Enter or Space activates it as a click does.
AbstractButton {
    id: link
    readonly property bool dark: Universal.theme === Universal.Dark
    readonly property color linkColor: dark ? "#99ebff" : "#003e92"
    implicitWidth: label.implicitWidth + leftPadding + rightPadding
    implicitHeight: label.implicitHeight + topPadding + bottomPadding
    padding: 2
    font.underline: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Link
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Text {
        id: label
        text: link.text
        font: link.font
        color: link.linkColor
        opacity: link.down ? 0.6 : link.hovered ? 0.8 : 1.0
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        color: "transparent"
        radius: 2
        border.width: link.visualFocus ? 2 : 0
        border.color: Universal.foreground
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
