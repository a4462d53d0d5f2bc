import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal
import QtQuick.Layouts
import Quorvane

// The variable catalogue as a table: shape selector, sortable headers, rows with a copy menu, summary line and
// the empty state. Rows are plain text items, reused as the list scrolls; the mouse, the keys, the hover mark,
// the copy menu and the description's tool tip live once on the list, not in every row.
Item {
    id: page
    readonly property VariablesViewModel viewModel: VariablesViewModel
    readonly property ShellViewModel shell: ShellViewModel
    readonly property VariableColumnWidths columns: VariablesPageSupport.columns
    readonly property bool dark: Universal.theme === Universal.Dark
    readonly property color foreground: Universal.foreground
    readonly property color accent: Universal.accent
    readonly property color selectedFill: dark ? "#3a3a3a" : "#dcdcdc"
    readonly property color hoverFill: dark ? "#2d2d2d" : "#ececec"
    readonly property string codeFont: VariablesPageSupport.codeFontFamily
    readonly property int rowHeight: 32
    readonly property int nameWidth: 260
    readonly property int cellPadding: 8
    // The list takes the keyboard when the page is shown.
    readonly property Item defaultFocusItem: list

    function reveal() {
        const index = viewModel.selectedIndex
        if (index >= 0)
            list.positionViewAtIndex(index, ListView.Center)
    }
    // Scrolls only as far as needed to show the selected row.
    function showSelected() {
        const index = viewModel.selectedIndex
        if (index >= 0)
            list.positionViewAtIndex(index, ListView.Contain)
    }
    function select(index) {
        viewModel.selectedIndex = Math.max(0, Math.min(list.count - 1, index))
        showSelected()
    }
    // The copy menu for `row`, beside the row's item or at the pointer.
    function openMenu(row, x, y) {
        const variable = viewModel.variableAt(row)
        if (variable === undefined)
            return
        rowMenu.variable = variable
        if (x === undefined) {
            const item = list.itemAtIndex(row)
            rowMenu.popup(item ? item : list, 24, item ? item.height : 0)
        } else {
            rowMenu.popup(list.contentItem, x, y)
        }
    }

    Component.onCompleted: {
        VariablesPageSupport.FitColumnsToCatalogue()
        Qt.callLater(reveal)
    }
    Connections {
        target: page.viewModel
        function onAllVariablesChanged() { VariablesPageSupport.FitColumnsToCatalogue() }
        function onRevealRequested() { Qt.callLater(page.reveal) }
        // A sort, filter or shape change that keeps the selection keeps it in view.
        function onSelectedIndexChanged() { Qt.callLater(page.showSelected) }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        visible: page.viewModel.hasVariables

        RowLayout {
            SegmentedSelector {
                objectName: "shapeSelector"
                items: ["All", "Scalars", "Arrays"]
                selectedIndex: page.viewModel.shapeIndex
                onActivated: (index) => page.viewModel.shapeIndex = index
            }
            Item { Layout.fillWidth: true }
            Label { text: page.viewModel.summary; opacity: 0.7 }
        }

        Rectangle {
            Layout.fillWidth: true
            height: 32
            color: page.dark ? "#2d2d2d" : "#efefef"
            radius: 4
            // Each header's label starts where its column's cells start.
            RowLayout {
                anchors.fill: parent
                anchors.rightMargin: page.cellPadding
                spacing: 0
                component HeaderButton: Button {
                    id: hb
                    property string column
                    objectName: "header" + column
                    flat: true
                    leftPadding: page.cellPadding
                    Accessible.name: "Sort by " + column
                    onClicked: page.viewModel.sortByCommand.Execute(column)
                    contentItem: Row {
                        spacing: 4
                        Label { text: hb.column; font.weight: Font.DemiBold; font.pixelSize: 14 }
                        FontIcon {
                            glyph: VariablesPageSupport.SortGlyph(page.viewModel.sortColumn, page.viewModel.sortDescending, hb.column)
                            color: page.foreground
                        }
                    }
                }
                HeaderButton { column: "Name"; Layout.preferredWidth: page.nameWidth }
                HeaderButton { column: "Type"; Layout.preferredWidth: page.columns.type }
                HeaderButton { column: "Units"; Layout.preferredWidth: page.columns.units }
                HeaderButton { column: "Description"; Layout.fillWidth: true }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: list
                objectName: "variableList"
                anchors.fill: parent
                clip: true
                focus: true
                activeFocusOnTab: true
                keyNavigationEnabled: false // the keys below move the view model's selection
                reuseItems: true
                boundsBehavior: Flickable.StopAtBounds
                model: page.viewModel.variables
                Accessible.role: Accessible.List
                Accessible.name: "Variables"
                ScrollBar.vertical: ScrollBar {}

                readonly property int pageRows: Math.max(1, Math.floor(height / page.rowHeight))
                property int hoveredIndex: -1

                Keys.onPressed: (event) => {
                    const current = page.viewModel.selectedIndex
                    if (event.key === Qt.Key_Down) page.select(current + 1)
                    else if (event.key === Qt.Key_Up) page.select(current < 0 ? 0 : current - 1)
                    else if (event.key === Qt.Key_PageDown) page.select(Math.max(current, 0) + pageRows)
                    else if (event.key === Qt.Key_PageUp) page.select(current - pageRows)
                    else if (event.key === Qt.Key_Home) page.select(0)
                    else if (event.key === Qt.Key_End) page.select(count - 1)
                    else if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)))
                        page.openMenu(current)
                    else if (event.matches(StandardKey.Copy))
                        page.viewModel.copyNameCommand.Execute(page.viewModel.variableAt(current))
                    else
                        return
                    event.accepted = true
                }

                delegate: Item {
                    id: row
                    objectName: "variableRow"
                    required property int index
                    required property string name
                    required property string typeDisplay
                    required property string units
                    required property string description
                    readonly property bool highlighted: index === page.viewModel.selectedIndex
                    readonly property bool descriptionTruncated: descriptionCell.truncated
                    width: list.width
                    height: page.rowHeight
                    Accessible.role: Accessible.ListItem
                    Accessible.name: name
                    Accessible.selected: highlighted

                    Rectangle {
                        anchors.fill: parent
                        radius: 4
                        visible: row.highlighted || row.index === list.hoveredIndex
                        color: row.highlighted ? page.selectedFill : page.hoverFill
                    }
                    Rectangle {
                        visible: row.highlighted
                        width: 3; height: 16; radius: 2
                        anchors.verticalCenter: parent.verticalCenter
                        color: page.accent
                    }
                    // The keyboard's place, while the list has it.
                    FocusFrame {
                        anchors.fill: parent
                        radius: 4
                        visible: row.highlighted && list.activeFocus
                    }
                    Text {
                        objectName: "nameCell"
                        x: page.cellPadding
                        width: page.nameWidth
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        text: row.name
                        elide: Text.ElideRight
                        color: page.foreground
                        font.pixelSize: 13
                    }
                    Text {
                        x: page.cellPadding + page.nameWidth
                        width: page.columns.type
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        text: row.typeDisplay
                        color: page.foreground
                        opacity: 0.8
                        font.family: page.codeFont
                        font.pixelSize: 13
                    }
                    Text {
                        x: page.cellPadding + page.nameWidth + page.columns.type
                        width: page.columns.units
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        text: row.units
                        color: page.foreground
                        opacity: 0.8
                        font.pixelSize: 13
                    }
                    readonly property Item descriptionItem: descriptionCell
                    Text {
                        id: descriptionCell
                        x: page.cellPadding + page.nameWidth + page.columns.type + page.columns.units
                        width: row.width - x - page.cellPadding
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        text: row.description
                        elide: Text.ElideRight
                        color: page.foreground
                        font.pixelSize: 13
                    }
                }

                // The handlers sit in the list's content, so their points are content positions. A left tap
                // selects; a right tap selects the row under the pointer too, as desktop lists do, and opens
                // its copy menu.
                TapHandler {
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onTapped: (eventPoint, button) => {
                        list.forceActiveFocus(Qt.MouseFocusReason)
                        const p = eventPoint.position
                        const index = list.indexAt(p.x, p.y)
                        if (index < 0)
                            return
                        page.viewModel.selectedIndex = index
                        if (button === Qt.RightButton)
                            page.openMenu(index, p.x, p.y)
                    }
                }
                HoverHandler {
                    id: hover
                    onPointChanged: list.hoveredIndex = hovered ? list.indexAt(point.position.x, point.position.y) : -1
                    onHoveredChanged: if (!hovered) list.hoveredIndex = -1
                }
                // With no row selected, the frame goes round the list.
                FocusFrame {
                    parent: list
                    anchors.fill: parent
                    z: 1
                    radius: 4
                    visible: list.activeFocus && page.viewModel.selectedIndex < 0
                }
                // Below the cut description's cell.
                ToolTip {
                    readonly property Item hoveredRow: list.hoveredIndex >= 0 ? list.itemAtIndex(list.hoveredIndex) : null
                    parent: hoveredRow ? hoveredRow.descriptionItem : list
                    visible: hoveredRow !== null && hoveredRow.descriptionTruncated
                    delay: 600
                    text: hoveredRow ? hoveredRow.description : ""
                    x: 0
                    y: parent ? parent.height : 0
                }
            }

            Label {
                anchors.centerIn: parent
                visible: page.viewModel.hasNoMatches
                text: "No variables match the filter."
                opacity: 0.7
            }
        }
    }

    RowContextMenu {
        id: rowMenu
        objectName: "variableRowMenu"
        property var variable
        firstText: "Copy name"
        secondText: "Copy row"
        onFirstTriggered: page.viewModel.copyNameCommand.Execute(variable)
        onSecondTriggered: page.viewModel.copyDetailsCommand.Execute(variable)
    }

    ColumnLayout {
        anchors.centerIn: parent
        visible: VariablesPageSupport.Collapsed(page.viewModel.hasVariables)
        spacing: 8
        Label {
            objectName: "emptyTitle"
            text: page.shell.emptyTitle
            font.pixelSize: 20
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(implicitWidth, page.width - 32)
        }
        Label { // an error's message, which may hold a long path
            objectName: "emptyMessage"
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
        // The count stays on screen with an empty catalogue ("0 variables").
        Label {
            objectName: "emptySummary"
            text: page.viewModel.summary
            opacity: 0.7
            Layout.alignment: Qt.AlignHCenter
        }
    }
}
