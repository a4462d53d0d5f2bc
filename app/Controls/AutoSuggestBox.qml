import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal
import QtQuick.Layouts
import Quorvane

// A search field with a suggestion list below it. Enter submits the highlighted suggestion, or none for the typed
// text; clicking a suggestion submits it. Each item is drawn by the template its kind asks for.
Item {
    id: box
    property alias text: field.text
    property var suggestions: []
    property string placeholderText: "Search"
    property Component headerTemplate
    property Component variableTemplate
    property Component sessionTemplate
    property Component noResultsTemplate
    property Component defaultTemplate: Label { text: String(parent ? parent.item : "") }
    signal querySubmitted(var chosen)
    signal gotFocus()
    signal pressed()

    property alias isSuggestionListOpen: popup.visible
    implicitWidth: 420
    implicitHeight: field.implicitHeight

    function focusSearch() { field.forceActiveFocus(Qt.ShortcutFocusReason) }

    TextField {
        id: field
        anchors.fill: parent
        placeholderText: box.placeholderText
        rightPadding: 32
        onActiveFocusChanged: if (activeFocus) box.gotFocus()
        Keys.onDownPressed: {
            popup.open()
            list.incrementCurrentIndex()
        }
        Keys.onUpPressed: list.decrementCurrentIndex()
        Keys.onEscapePressed: popup.close()
        onAccepted: {
            const chosen = popup.visible && list.currentIndex >= 0 ? box.suggestions[list.currentIndex] : null
            popup.close()
            box.querySubmitted(chosen)
        }
        onTextEdited: {
            list.currentIndex = -1
            if (text.trim().length > 0) popup.open(); else popup.close()
        }
        TapHandler { onTapped: box.pressed() }
        Label {
            text: "\u2315"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            font.pixelSize: 16
            opacity: 0.7
        }
    }

    Popup {
        id: popup
        y: box.height + 2
        width: box.width
        padding: 4
        height: Math.min(list.contentHeight + 8, 480)
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        ListView {
            id: list
            anchors.fill: parent
            clip: true
            model: box.suggestions
            currentIndex: -1
            delegate: ItemDelegate {
                id: row
                required property var modelData
                required property int index
                width: list.width
                highlighted: ListView.isCurrentItem
                readonly property string kind: SearchSuggestionTemplateSelector.SelectTemplateCore(modelData)
                enabled: kind === "Variable" || kind === "Session"
                contentItem: Loader {
                    property var item: row.modelData
                    sourceComponent: row.kind === "Header" ? box.headerTemplate
                                   : row.kind === "Variable" ? box.variableTemplate
                                   : row.kind === "Session" ? box.sessionTemplate
                                   : row.kind === "NoResults" ? box.noResultsTemplate : box.defaultTemplate
                }
                onClicked: {
                    popup.close()
                    box.querySubmitted(modelData)
                }
            }
        }
    }
}
