import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal
import Quorvane

// A search field with a suggestion list below it. Down and Up move through the rows that can be chosen
// (variables and session entries, not headers); Enter submits the highlighted suggestion, or none for the typed
// text; clicking a suggestion submits it; Escape closes the list. Each item is drawn by the template its kind
// asks for.
//
// The list never opens empty or for blank text. It does not close on Escape by itself: a popup that does
// keeps the window's shortcuts (Ctrl+S, Ctrl+O, Ctrl+F) from firing while it is open, so the field handles
// Escape. Focus that comes back with the window does not reopen it. A press outside the box closes the list
// and, as a desktop pop-up's, goes no further; the list is not modal, so that the field keeps its keys,
// presses and the window's shortcuts.
Item {
    id: box
    property alias text: field.text
    property var suggestions: []
    property string placeholderText: "Search"
    property Component headerTemplate
    property Component variableTemplate
    property Component sessionTemplate
    property Component noResultsTemplate
    property Component defaultTemplate: Text { text: String(parent ? parent.item : "") }
    signal querySubmitted(var chosen)
    signal gotFocus()
    signal pressed()

    readonly property bool isSuggestionListOpen: popup.visible
    /// The field is full (the text field's own limit, 32,767 characters): whatever was typed or pasted past it
    /// was cut, and the suggestion list says so.
    readonly property bool isAtLengthLimit: field.length >= field.maximumLength
    implicitWidth: 420
    implicitHeight: field.implicitHeight

    function focusSearch() {
        field.forceActiveFocus(Qt.ShortcutFocusReason)
        field.selectAll()
    }
    // Read afresh at each call: a binding could still hold the value from before the latest change.
    function canOpen(): bool { return field.text.trim().length > 0 && box.suggestions.length > 0 }
    /// Opens the list when there is text and something to show.
    function openSuggestions() {
        if (canOpen())
            popup.open()
    }
    function selectable(index: int): bool {
        const kind = SearchSuggestionTemplateSelector.SelectTemplateCore(box.suggestions[index])
        return kind === "Variable" || kind === "Session"
    }
    // The next row that can be chosen from `from` in direction `step`, or `from` when there is none.
    function nextSelectable(from: int, step: int): int {
        for (let i = from + step; i >= 0 && i < box.suggestions.length; i += step)
            if (selectable(i))
                return i
        return from
    }
    function closeSuggestions() { popup.close() }
    function submit(chosen) {
        popup.close()
        box.querySubmitted(chosen)
    }

    onSuggestionsChanged: {
        list.currentIndex = -1
        if (!canOpen())
            popup.close()
    }

    TextField {
        id: field
        objectName: "searchField"
        anchors.fill: parent
        placeholderText: box.placeholderText
        rightPadding: 32
        selectByMouse: true
        // The style turns a focused field light; it keeps the window's theme here.
        Universal.theme: box.Universal.theme
        Accessible.name: box.placeholderText
        onActiveFocusChanged: {
            if (activeFocus) {
                // The window's own activation gives focus back without the user asking for the list.
                if (focusReason !== Qt.ActiveWindowFocusReason && focusReason !== Qt.PopupFocusReason)
                    box.gotFocus()
            } else if (focusReason !== Qt.PopupFocusReason) {
                popup.close()
            }
        }
        Keys.onDownPressed: {
            if (!popup.visible) {
                box.openSuggestions()
                if (!popup.visible)
                    return
            }
            list.currentIndex = box.nextSelectable(list.currentIndex, 1)
        }
        Keys.onUpPressed: if (popup.visible) list.currentIndex = box.nextSelectable(list.currentIndex, -1)
        Keys.onEscapePressed: (event) => {
            if (popup.visible)
                popup.close()
            else
                event.accepted = false
        }
        onAccepted: box.submit(popup.visible && list.currentIndex >= 0 ? box.suggestions[list.currentIndex] : null)
        onTextEdited: {
            list.currentIndex = -1
            if (text.trim().length > 0) popup.open(); else popup.close()
        }
        onPressed: box.pressed()
        Text {
            text: "\u2315"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            font.pixelSize: 16
            color: Universal.foreground
            opacity: 0.7
        }
    }

    Popup {
        id: popup
        objectName: "suggestionPopup"
        // A press outside the list closes it and goes no further (the window's pop-up rule), but one on the
        // box reaches the field, which keeps its caret and the list.
        readonly property Item passThrough: box
        // Each opening starts with no row highlighted: Enter then submits the typed text.
        onAboutToShow: list.currentIndex = -1
        // Below the field, as tall as the rows but never past the window's bottom edge.
        readonly property real spaceBelow: box.Window.height - box.mapToItem(null, 0, box.height).y - 10
        y: box.height + 2
        width: box.width
        padding: 4
        height: Math.max(48, Math.min(list.contentHeight + topPadding + bottomPadding, 480, spaceBelow))
        closePolicy: Popup.NoAutoClose // the window closes it on a press outside
        ListView {
            id: list
            objectName: "suggestionList"
            anchors.fill: parent
            clip: true
            model: box.suggestions
            currentIndex: -1
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.List
            ScrollBar.vertical: ScrollBar {
                objectName: "suggestionScrollBar"
                policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }
            onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)
            header: Label {
                objectName: "lengthLimitNotice"
                visible: box.isAtLengthLimit
                width: list.width
                height: visible ? implicitHeight + 8 : 0
                leftPadding: 8
                wrapMode: Text.Wrap
                text: "Only the first 32,767 characters are searched."
                opacity: 0.7
            }
            delegate: Item {
                id: row
                objectName: "suggestion"
                required property var modelData
                required property int index
                readonly property string kind: SearchSuggestionTemplateSelector.SelectTemplateCore(modelData)
                readonly property bool canChoose: kind === "Variable" || kind === "Session"
                width: list.width - (list.ScrollBar.vertical.visible ? list.ScrollBar.vertical.width : 0)
                height: content.implicitHeight + 12
                Accessible.role: Accessible.ListItem
                Rectangle {
                    anchors.fill: parent
                    radius: 4
                    visible: row.canChoose && (row.index === list.currentIndex || hover.hovered)
                    color: row.index === list.currentIndex ? (Universal.theme === Universal.Dark ? "#3a3a3a" : "#dcdcdc")
                                                            : (Universal.theme === Universal.Dark ? "#2d2d2d" : "#ececec")
                }
                Loader {
                    id: content
                    property var item: row.modelData
                    x: 8
                    width: row.width - 16
                    anchors.verticalCenter: parent.verticalCenter
                    sourceComponent: row.kind === "Header" ? box.headerTemplate
                                   : row.kind === "Variable" ? box.variableTemplate
                                   : row.kind === "Session" ? box.sessionTemplate
                                   : row.kind === "NoResults" ? box.noResultsTemplate : box.defaultTemplate
                }
                HoverHandler { id: hover; enabled: row.canChoose }
                // With the press to itself: a handler that only watched it would let the lists below the
                // pop-up see it as well.
                TapHandler {
                    enabled: row.canChoose
                    gesturePolicy: TapHandler.WithinBounds
                    onTapped: box.submit(row.modelData)
                }
            }
        }
    }
}
