import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal
import QtQuick.Layouts
import Quorvane

// The session information as an indented outline: groups collapse and expand on click, every row has a copy menu.
Item {
    id: page
    readonly property SessionInfoViewModel viewModel: SessionInfoViewModel
    readonly property ShellViewModel shell: ShellViewModel
    readonly property bool dark: Universal.theme === Universal.Dark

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

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        visible: page.viewModel.hasYaml

        ListView {
            id: rowList
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: page.viewModel.rows
            currentIndex: page.viewModel.selectedRow
            ScrollBar.vertical: ScrollBar {}
            delegate: ItemDelegate {
                id: rowItem
                required property int index
                required property SessionRowItem row
                width: rowList.width
                height: 28
                highlighted: ListView.isCurrentItem
                Accessible.name: row.path
                leftPadding: SessionInfoPageSupport.Indent(row.depth).left
                rightPadding: SessionInfoPageSupport.Indent(row.depth).right
                onClicked: {
                    page.viewModel.selectedRow = index
                    page.viewModel.toggleCommand.Execute(row)
                }
                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: rowMenu.popup()
                }
                Menu {
                    id: rowMenu
                    MenuItem { text: "Copy value"; onTriggered: page.viewModel.copyValueCommand.Execute(rowItem.row) }
                    MenuItem { text: "Copy path"; onTriggered: page.viewModel.copyPathCommand.Execute(rowItem.row) }
                }
                contentItem: RowLayout {
                    spacing: 6
                    FontIcon {
                        glyph: SessionInfoPageSupport.Chevron(rowItem.row.isGroup, rowItem.row.isExpanded)
                        Layout.preferredWidth: 14
                        color: Universal.foreground
                    }
                    Label {
                        text: rowItem.row.key
                        visible: rowItem.row.isGroup
                        font.weight: Font.DemiBold
                        font.pixelSize: 13
                    }
                    Label {
                        visible: SessionInfoPageSupport.Collapsed(rowItem.row.isGroup)
                        text: rowItem.row.key
                        font.pixelSize: 13
                        opacity: 0.75
                        Layout.preferredWidth: 220
                        elide: Text.ElideRight
                    }
                    Label {
                        text: rowItem.row.value
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        ToolTip.visible: rowItem.hovered && truncated
                        ToolTip.text: rowItem.row.value
                    }
                }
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

    ColumnLayout {
        anchors.centerIn: parent
        visible: SessionInfoPageSupport.Collapsed(page.viewModel.hasYaml)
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
