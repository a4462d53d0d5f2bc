import QtQuick
import QtQuick.Controls.Universal

// The frame that shows where the keyboard is in a list: round the current row, or round the list while no row
// is current. It draws only its border, over what it frames.
Rectangle {
    objectName: "focusFrame"
    color: "transparent"
    border.width: 2
    border.color: Universal.foreground
}
