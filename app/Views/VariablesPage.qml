import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal
import QtQuick.Layouts
import Quorvane

// The variable catalogue as a table: shape selector, sortable headers, rows with a copy menu, summary line and
// the empty state.
Item {
    id: page
    readonly property VariablesViewModel viewModel: VariablesViewModel
    readonly property ShellViewModel shell: ShellViewModel
    readonly property VariableColumnWidths columns: VariablesPageSupport.columns
    readonly property bool dark: Universal.theme === Universal.Dark
    property int pendingReveal: -1

    function reveal() {
        const index = viewModel.selectedVariable
        if (index < 0)
            return
        list.positionViewAtIndex(index, ListView.Center)
    }

    Component.onCompleted: {
        VariablesPageSupport.FitColumnsToCatalogue()
        Qt.callLater(reveal)
    }
    Connections {
        target: page.viewModel
        function onAllVariablesChanged() { VariablesPageSupport.FitColumnsToCatalogue() }
        function onRevealRequested() { Qt.callLater(page.reveal) }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        visible: page.viewModel.hasVariables

        RowLayout {
            SegmentedSelector {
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
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                spacing: 0
                component HeaderButton: Button {
                    id: hb
                    property string column
                    flat: true
                    onClicked: page.viewModel.sortByCommand.Execute(column)
                    contentItem: Row {
                        spacing: 4
                        Label { text: hb.column; font.weight: Font.DemiBold; font.pixelSize: 14 }
                        FontIcon {
                            glyph: VariablesPageSupport.SortGlyph(page.viewModel.sortColumn, page.viewModel.sortDescending, hb.column)
                            color: Universal.foreground
                        }
                    }
                }
                HeaderButton { column: "Name"; Layout.preferredWidth: 260 }
                HeaderButton { column: "Type"; Layout.preferredWidth: page.columns.type }
                HeaderButton { column: "Units"; Layout.preferredWidth: page.columns.units }
                HeaderButton { column: "Description"; Layout.fillWidth: true }
            }
        }

        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: page.viewModel.variables
            currentIndex: page.viewModel.selectedVariable
            ScrollBar.vertical: ScrollBar {}
            delegate: ItemDelegate {
                id: row
                required property int index
                required property string name
                required property string typeDisplay
                required property string units
                required property string description
                required property var variable
                width: list.width
                height: 32
                highlighted: ListView.isCurrentItem
                Accessible.name: name
                onClicked: page.viewModel.selectedVariable = index
                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: rowMenu.popup()
                }
                Menu {
                    id: rowMenu
                    MenuItem { text: "Copy name"; onTriggered: page.viewModel.copyNameCommand.Execute(row.variable) }
                    MenuItem { text: "Copy row"; onTriggered: page.viewModel.copyDetailsCommand.Execute(row.variable) }
                }
                contentItem: RowLayout {
                    spacing: 0
                    Label { text: row.name; Layout.preferredWidth: 260; elide: Text.ElideRight; font.pixelSize: 13 }
                    Label {
                        text: row.typeDisplay
                        Layout.preferredWidth: page.columns.type
                        font.family: VariablesPageSupport.codeFontFamily
                        font.pixelSize: 13
                        opacity: 0.8
                    }
                    Label { text: row.units; Layout.preferredWidth: page.columns.units; font.pixelSize: 13; opacity: 0.8 }
                    Label {
                        text: row.description
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        ToolTip.visible: row.hovered && truncated
                        ToolTip.text: row.description
                    }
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

    ColumnLayout {
        anchors.centerIn: parent
        visible: VariablesPageSupport.Collapsed(page.viewModel.hasVariables)
        spacing: 8
        Label { text: page.shell.emptyTitle; font.pixelSize: 20; Layout.alignment: Qt.AlignHCenter }
        Label { text: page.shell.emptyMessage; opacity: 0.7; Layout.alignment: Qt.AlignHCenter }
        Button {
            text: "Open .ibt file…"
            Layout.alignment: Qt.AlignHCenter
            onClicked: page.shell.openFileCommand.Execute()
        }
    }
}
