import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal
import QtQuick.Layouts
import Quorvane

// The session information as an indented outline: a click selects a row and opens or closes a group, a
// right-click opens the row's copy menu. The keyboard moves the selection (arrows, Page Up/Down, Home, End),
// toggles a group (Enter, Space), opens the menu (Menu, Shift+F10) and copies the value (Ctrl+C).
//
// Rows are drawn from the list model's roles by light delegates that the list reuses; the page holds one
// menu, one tool tip and one tap handler for all of them.
FocusScope {
    id: page
    readonly property SessionInfoViewModel viewModel: SessionInfoViewModel
    readonly property ShellViewModel shell: ShellViewModel
    readonly property bool dark: Universal.theme === Universal.Dark
    readonly property color foreground: Universal.foreground
    readonly property color hoverColor: Universal.listLowColor
    readonly property color selectedColor: Qt.rgba(Universal.accent.r, Universal.accent.g, Universal.accent.b,
                                                   dark ? 0.6 : 0.4)
    readonly property int rowHeight: 28
    readonly property real indentRight: SessionInfoPageSupport.Indent(0).right
    // Every leaf's value starts in one column, `columnGap` after the key's cell, which ends there at any
    // depth: a key at depth 2 gets `keyColumnWidth`, a shallower one more, a deeper one less (never below
    // `minimumKeyWidth`, past which the value gives way).
    readonly property int keyColumnWidth: 220
    readonly property int minimumKeyWidth: 60
    readonly property int columnGap: 6
    readonly property real valueColumn: SessionInfoPageSupport.IndentLeft(2) + 14 + 6 + keyColumnWidth + columnGap
    // The list takes the keyboard when the page is shown.
    readonly property Item defaultFocusItem: rowList
    // A text the source refused (over the size cap) is said in place of the outline.
    readonly property bool textRefused: !viewModel.hasYaml && viewModel.notice !== ""

    function reveal() {
        const index = viewModel.selectedRow
        if (index >= 0)
            rowList.positionViewAtIndex(index, ListView.Center)
    }
    Component.onCompleted: Qt.callLater(reveal)
    Connections {
        target: page.viewModel
        function onRevealRequested() { Qt.callLater(page.reveal) }
    }

    // Selects row `index` and keeps it in view.
    function select(index) {
        if (index < 0)
            return
        viewModel.selectedRow = index
        rowList.positionViewAtIndex(index, ListView.Contain)
    }
    // Opens the copy menu of row `index`, at (x, y) in the list's content or below the row.
    function openMenu(index, x, y) {
        const row = viewModel.rows.RowAt(index)
        if (!row)
            return
        rowMenu.row = row
        if (x === undefined) {
            rowList.positionViewAtIndex(index, ListView.Contain)
            const item = rowList.itemAtIndex(index)
            rowMenu.popup(item ? item : rowList, 24, item ? item.height : 0)
        } else {
            rowMenu.popup(rowList.contentItem, x, y)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        visible: page.viewModel.hasYaml

        ListView {
            id: rowList
            objectName: "rowList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            focus: true
            activeFocusOnTab: true
            reuseItems: true
            keyNavigationEnabled: false
            boundsBehavior: Flickable.StopAtBounds
            model: page.viewModel.rows
            ScrollBar.vertical: ScrollBar {}

            // The row under the mouse, for the hover colour and the tool tips. The handlers below sit in the
            // list's content, so their points are content positions; a scroll moves the content under a still
            // pointer, so the hover is found again from the pointer's place in the window.
            property int hoveredIndex: -1
            function updateHover() {
                if (!hover.hovered) {
                    hoveredIndex = -1
                    return
                }
                const p = contentItem.mapFromItem(null, hover.point.scenePosition)
                hoveredX = p.x
                hoveredIndex = indexAt(p.x, p.y)
            }
            property real hoveredX: 0
            onContentYChanged: updateHover()
            onCountChanged: updateHover()

            HoverHandler {
                id: hover
                onPointChanged: rowList.updateHover()
                onHoveredChanged: rowList.updateHover()
            }
            TapHandler {
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onTapped: (eventPoint, button) => {
                    const x = eventPoint.position.x
                    const y = eventPoint.position.y
                    const index = rowList.indexAt(x, y)
                    rowList.forceActiveFocus(Qt.MouseFocusReason)
                    if (index < 0)
                        return
                    if (button === Qt.RightButton) {
                        // As in desktop lists, the row the menu acts on is selected.
                        page.viewModel.selectedRow = index
                        page.openMenu(index, x, y)
                    } else {
                        page.viewModel.selectedRow = index
                        page.viewModel.toggleCommand.Execute(page.viewModel.rows.RowAt(index))
                    }
                }
            }

            Keys.onPressed: (event) => {
                const selected = page.viewModel.selectedRow
                if (event.matches(StandardKey.Copy)) {
                    page.viewModel.copyValueCommand.Execute(page.viewModel.rows.RowAt(selected))
                    event.accepted = true
                    return
                }
                if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                    page.openMenu(selected)
                    event.accepted = true
                    return
                }
                if (event.modifiers & ~Qt.KeypadModifier)
                    return
                if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                    page.viewModel.toggleCommand.Execute(page.viewModel.rows.RowAt(selected))
                    page.select(page.viewModel.selectedRow)
                    event.accepted = true
                    return
                }
                const next = SessionInfoPageSupport.SelectionAfterKey(event.key, selected, rowList.count,
                                                                      Math.floor(rowList.height / page.rowHeight))
                if (next !== -2) {
                    page.select(next)
                    event.accepted = true
                }
            }

            delegate: Rectangle {
                id: rowItem
                required property int index
                required property string key
                required property string value
                required property string path
                required property int depth
                required property bool isGroup
                required property bool isExpanded
                readonly property bool highlighted: index === page.viewModel.selectedRow
                readonly property Item keyItem: keyText
                readonly property Item valueItem: valueText
                width: rowList.width
                height: page.rowHeight
                color: highlighted ? page.selectedColor
                       : index === rowList.hoveredIndex ? page.hoverColor : "transparent"
                Accessible.role: Accessible.ListItem
                Accessible.name: path

                FontIcon {
                    id: chevron
                    x: SessionInfoPageSupport.IndentLeft(rowItem.depth)
                    width: 14
                    height: parent.height
                    glyph: SessionInfoPageSupport.Chevron(rowItem.isGroup, rowItem.isExpanded)
                    color: page.foreground
                }
                // A group's key may take the whole row; a leaf's key is cut at the key column, and its value
                // starts where that column ends. Both widths are fixed by the row, never by the text, so a
                // delegate that drew a group draws a leaf the same as a new one.
                Text {
                    id: keyText
                    objectName: "keyText"
                    x: chevron.x + chevron.width + 6
                    width: rowItem.isGroup ? Math.max(0, rowItem.width - x - page.indentRight)
                                           : Math.max(page.minimumKeyWidth, page.valueColumn - page.columnGap - x)
                    height: parent.height
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    text: rowItem.key
                    color: page.foreground
                    opacity: rowItem.isGroup ? 1 : 0.75
                    font.pixelSize: 13
                    font.weight: rowItem.isGroup ? Font.DemiBold : Font.Normal
                }
                Text {
                    id: valueText
                    objectName: "valueText"
                    x: Math.max(page.valueColumn, keyText.x + page.minimumKeyWidth + page.columnGap)
                    width: Math.max(0, parent.width - x - page.indentRight)
                    height: parent.height
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    visible: !rowItem.isGroup
                    text: rowItem.value
                    color: page.foreground
                    font.pixelSize: 13
                }
                // The keyboard's place, while the list has it.
                FocusFrame {
                    anchors.fill: parent
                    visible: rowItem.highlighted && rowList.activeFocus
                }
            }
            // With no row selected, the frame goes round the list.
            FocusFrame {
                parent: rowList
                anchors.fill: parent
                z: 1
                visible: rowList.activeFocus && page.viewModel.selectedRow < 0
            }

            Label {
                anchors.centerIn: parent
                visible: page.viewModel.hasNoMatches
                text: "No session entries match the filter."
                opacity: 0.7
            }
        }
        Label { text: page.viewModel.summary; opacity: 0.7 }
    }

    // The full key or value under the mouse when the row cuts it off, below the cut text.
    ToolTip {
        id: rowTip
        objectName: "rowTip"
        readonly property Item row: rowList.hoveredIndex >= 0 ? rowList.itemAtIndex(rowList.hoveredIndex) : null
        readonly property Item target: {
            if (!row)
                return null
            const overKey = rowList.hoveredX < row.valueItem.x
            const cut = overKey ? row.keyItem : row.valueItem
            return cut.visible && cut.truncated ? cut : null
        }
        parent: target ? target : rowList
        x: 0
        y: target ? target.height : 0
        visible: target !== null
        delay: 600
        text: target ? target.text : ""
    }

    // The copy menu of the row it was opened on.
    Menu {
        id: rowMenu
        objectName: "rowMenu"
        // The window closes it on a press outside, which goes no further.
        closePolicy: Popup.CloseOnEscape
        property SessionRowItem row: null
        MenuItem {
            text: "Copy value"
            enabled: page.viewModel.copyValueCommand.CanExecute(rowMenu.row)
            onTriggered: page.viewModel.copyValueCommand.Execute(rowMenu.row)
        }
        MenuItem { text: "Copy path"; onTriggered: page.viewModel.copyPathCommand.Execute(rowMenu.row) }
        onClosed: rowList.forceActiveFocus()
    }

    // Outline rows left out as too large, beside the summary (a refused text is the empty state's title).
    Label {
        objectName: "noticeLabel"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        width: Math.min(implicitWidth, parent.width / 2)
        visible: page.viewModel.notice !== "" && !page.textRefused
        text: page.viewModel.notice
        wrapMode: Text.Wrap
        color: page.dark ? "#ffb900" : "#9d5d00"
    }

    ColumnLayout {
        anchors.centerIn: parent
        visible: SessionInfoPageSupport.Collapsed(page.viewModel.hasYaml)
        spacing: 8
        Label {
            objectName: "emptyTitle"
            text: page.textRefused ? page.viewModel.notice : page.shell.emptyTitle
            font.pixelSize: 20
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(implicitWidth, page.width - 32)
        }
        Label { // an error's message, which may hold a long path
            objectName: "emptyMessage"
            visible: !page.textRefused
            text: page.shell.emptyMessage
            opacity: 0.7
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(implicitWidth, page.width - 32)
        }
        Button {
            text: "Open .ibt file…"
            Layout.alignment: Qt.AlignHCenter
            onClicked: page.shell.openFileCommand.Execute()
        }
    }
}
