import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal
import QtQuick.Layouts
import Quorvane

// The main window: title bar with the search box, navigation pane, information bars, page header with the source
// menu, status and export, the filter bar, and the frame that shows the current page.
ApplicationWindow {
    id: window
    title: "Quorvane"
    visible: false
    width: 1280
    height: 860
    minimumWidth: 720
    minimumHeight: 480

    readonly property ShellViewModel shell: MainWindow.viewModel
    readonly property SettingsViewModel updates: MainWindow.updates
    readonly property bool dark: Universal.theme === Universal.Dark

    Universal.theme: MainWindow.requestedTheme === 1 ? Universal.Light
                   : MainWindow.requestedTheme === 2 ? Universal.Dark : Universal.System
    Universal.accent: "#005fb8"
    color: dark ? "#202020" : "#f3f3f3"

    onClosing: MainWindow.OnWindowClosed()

    Shortcut { sequence: "Ctrl+O"; onActivated: MainWindow.OpenFile_Invoked() }
    Shortcut { sequence: "Ctrl+S"; enabled: window.shell.exportCommand.canExecute; onActivated: window.shell.exportCommand.Execute() }
    Shortcut { sequence: "Ctrl+F"; onActivated: searchBox.focusSearch() }
    Shortcut { sequence: "Ctrl+E"; onActivated: searchBox.focusSearch() }

    Connections {
        target: MainWindow
        function onSuggestionListOpenRequested() { searchBox.isSuggestionListOpen = true }
    }

    header: Rectangle {
        id: appTitleBar
        height: 48
        color: window.color
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 12
            spacing: 10
            ToolButton {
                text: "\u2630"
                Accessible.name: "Toggle navigation"
                onClicked: MainWindow.AppTitleBar_PaneToggleRequested()
            }
            Image {
                source: "file:" + MainWindow.iconSource
                sourceSize: Qt.size(16, 16)
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
            }
            Label { text: "Quorvane"; font.pixelSize: 13 }
            Label { text: "Beta"; font.pixelSize: 11; opacity: 0.7 }
            Item { Layout.fillWidth: true }
            AutoSuggestBox {
                id: searchBox
                Layout.preferredWidth: 460
                placeholderText: "Search variables and session info (Ctrl+F)"
                suggestions: window.shell.suggestions
                onTextChanged: if (window.shell.query !== text) window.shell.query = text
                onQuerySubmitted: (chosen) => MainWindow.SearchBox_QuerySubmitted(chosen)
                onGotFocus: MainWindow.ShowSuggestions()
                onPressed: MainWindow.ShowSuggestions()
                Binding on text { value: window.shell.query }
                headerTemplate: ColumnLayout {
                    spacing: 2
                    Accessible.name: parent.item.title
                    Rectangle {
                        visible: parent.parent.item.hasDivider
                        Layout.fillWidth: true
                        height: 1
                        color: window.dark ? "#3a3a3a" : "#e0e0e0"
                    }
                    RowLayout {
                        Label { text: parent.parent.parent.item.title; font.bold: true; font.pixelSize: 12 }
                        Item { Layout.fillWidth: true }
                        Label { text: parent.parent.parent.item.count; font.pixelSize: 12; opacity: 0.7 }
                    }
                }
                variableTemplate: Column {
                    Accessible.name: parent.item.variableName
                    Label {
                        textFormat: Text.StyledText
                        text: MainWindow.EscapeHighlight(parent.parent.item.nameBefore, parent.parent.item.nameHit, parent.parent.item.nameAfter)
                    }
                    Label { text: parent.parent.item.details; font.pixelSize: 11; opacity: 0.7; elide: Text.ElideRight; width: 420 }
                }
                sessionTemplate: Column {
                    Accessible.name: parent.item.entryPath
                    Label {
                        textFormat: Text.StyledText
                        text: MainWindow.EscapeHighlight(parent.parent.item.keyBefore, parent.parent.item.keyHit, parent.parent.item.keyAfter)
                    }
                    Label { text: parent.parent.item.details; font.pixelSize: 11; opacity: 0.7; elide: Text.ElideRight; width: 420 }
                }
                noResultsTemplate: Label { text: parent.item.text; opacity: 0.7 }
            }
            Item { Layout.fillWidth: true }
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        NavigationView {
            id: navView
            Layout.fillHeight: true
            isPaneOpen: MainWindow.isPaneOpen
            selectedTag: MainWindow.selectedItem
            settingsTag: "Settings"
            menuItems: [
                { tag: "Variables", label: "Variables", glyph: "\u2261" },
                { tag: "SessionInfo", label: "Session info", glyph: "\u2630" }
            ]
            onItemInvoked: (tag) => MainWindow.SelectItem(tag)
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: window.dark ? "#272727" : "#f9f9f9"
            radius: 6

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 16
                spacing: 8

                InfoBar {
                    Layout.fillWidth: true
                    severity: "success"
                    title: window.updates.updateTitle
                    message: window.updates.updateStatus
                    isOpen: window.updates.isUpdateAvailable
                    actionText: "Install"
                    actionCommand: window.updates.installUpdateCommand
                    isClosable: false
                }
                InfoBar {
                    Layout.fillWidth: true
                    severity: "error"
                    title: "Export failed"
                    message: window.shell.exportError
                    isOpen: MainWindow.HasText(window.shell.exportError)
                    visible: MainWindow.VisibleIfText(window.shell.exportError)
                    closeButtonCommand: window.shell.dismissExportErrorCommand
                }
                InfoBar {
                    Layout.fillWidth: true
                    severity: "informational"
                    title: "iRacing is running"
                    message: window.shell.liveBarMessage
                    isOpen: window.shell.showLiveBar
                    actionText: "Switch to live"
                    actionCommand: window.shell.useLiveCommand
                    closeButtonCommand: window.shell.dismissLiveBarCommand
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    Label { text: window.shell.pageTitle; font.pixelSize: 24; font.weight: Font.DemiBold }
                    Item { Layout.fillWidth: true }
                    RowLayout {
                        visible: window.shell.isDataPage
                        spacing: 12
                        Button {
                            id: sourceButton
                            text: window.shell.sourceLabel + "  \u25BE"
                            onClicked: {
                                MainWindow.SourceMenu_Opening()
                                sourceMenu.popup(sourceButton, 0, sourceButton.height)
                            }
                            Menu {
                                id: sourceMenu
                                Instantiator {
                                    model: MainWindow.sourceMenuItems
                                    delegate: MenuItem {
                                        required property var modelData
                                        text: modelData.text + "\t" + modelData.acceleratorText
                                        checkable: true
                                        checked: modelData.isChecked
                                        onTriggered: modelData.command.Execute()
                                    }
                                    onObjectAdded: (index, object) => sourceMenu.insertItem(index, object)
                                    onObjectRemoved: (index, object) => sourceMenu.removeItem(object)
                                }
                            }
                        }
                        Row {
                            spacing: 6
                            ToolTip.visible: statusHover.hovered && window.shell.statusDetail.length > 0
                            ToolTip.text: window.shell.statusDetail
                            HoverHandler { id: statusHover }
                            Rectangle {
                                width: 10; height: 10; radius: 5
                                anchors.verticalCenter: parent.verticalCenter
                                color: Brushes.brush(MainWindow.StatusBrush(window.shell.status), window.dark)
                            }
                            Label { text: window.shell.statusText }
                        }
                        Row {
                            visible: window.shell.isFile
                            spacing: 6
                            Rectangle {
                                width: 10; height: 10; radius: 5
                                anchors.verticalCenter: parent.verticalCenter
                                color: Brushes.brush(MainWindow.SimBrush(window.shell.isSimActive), window.dark)
                            }
                            Label { text: window.shell.simText }
                        }
                        Button {
                            text: "Export"
                            enabled: window.shell.exportCommand.canExecute
                            onClicked: window.shell.exportCommand.Execute()
                            ToolTip.visible: hovered
                            ToolTip.text: window.shell.exportTip
                        }
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    visible: MainWindow.Both(window.shell.isDataPage, window.shell.hasFilter)
                    implicitHeight: visible ? 40 : 0
                    radius: 4
                    color: window.dark ? "#2d2d2d" : "#eef4fb"
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 8
                        spacing: 8
                        Label { text: window.shell.filterSummary }
                        Label { text: "·"; visible: window.shell.hasOtherMatches; opacity: 0.7 }
                        Label { text: "also"; visible: window.shell.hasOtherMatches; opacity: 0.7 }
                        Button {
                            flat: true
                            text: window.shell.otherMatches
                            visible: window.shell.hasOtherMatches
                            onClicked: window.shell.showOtherMatchesCommand.Execute()
                        }
                        Item { Layout.fillWidth: true }
                        Button {
                            text: "Clear filter"
                            flat: true
                            onClicked: window.shell.clearFilterCommand.Execute()
                        }
                    }
                }

                Loader {
                    id: contentFrame
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    source: MainWindow.framePage.length > 0
                            ? "qrc:/qt/qml/Quorvane/Views/" + MainWindow.framePage + ".qml" : ""
                    onLoaded: { fade.restart() }
                    NumberAnimation { id: fade; target: contentFrame.item; property: "opacity"; from: 0; to: 1; duration: 150 }
                }
            }
        }
    }
}
