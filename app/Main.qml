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
    // Once the first frame is out, the pages not shown yet load in the background.
    Connections {
        target: window
        enabled: !contentFrame.preload
        function onFrameSwapped() { contentFrame.preload = true }
    }

    // Below this width the navigation pane shows its icons only and opens over the content.
    readonly property bool compact: width < 1008
    property bool paneOverlayOpen: false
    onCompactChanged: paneOverlayOpen = false
    function togglePane() {
        if (compact)
            paneOverlayOpen = !paneOverlayOpen
        else
            MainWindow.AppTitleBar_PaneToggleRequested()
    }

    Shortcut { sequence: "Ctrl+O"; onActivated: MainWindow.OpenFile_Invoked() }
    Shortcut { sequence: "Ctrl+S"; enabled: window.shell.exportCommand.canExecute; onActivated: window.shell.exportCommand.Execute() }
    Shortcut { sequence: "Ctrl+F"; onActivated: searchBox.focusSearch() }
    Shortcut { sequence: "Ctrl+E"; onActivated: searchBox.focusSearch() }
    // The navigation items, in the pane's order; their tool tips name these keys.
    Repeater {
        model: window.navigationItems.concat([window.settingsItem])
        delegate: Item {
            required property var modelData
            Shortcut {
                sequence: modelData.shortcut
                onActivated: window.navigate(modelData.tag)
            }
        }
    }
    // The pane over the content in the compact width closes on Escape, as on a click outside it; the
    // suggestion list, over the pane, closes first.
    Shortcut {
        sequence: "Escape"
        enabled: window.compact && window.paneOverlayOpen
        onActivated: {
            if (searchBox.isSuggestionListOpen)
                searchBox.closeSuggestions()
            else
                window.paneOverlayOpen = false
        }
    }

    readonly property var navigationItems: [
        { tag: "Variables", label: "Variables", glyph: "\u2261", shortcut: "Ctrl+1" },
        { tag: "SessionInfo", label: "Session info", glyph: "\u2139", shortcut: "Ctrl+2" }
    ]
    readonly property var settingsItem: ({ tag: "Settings", label: "Settings", glyph: "\u2699", shortcut: "Ctrl+3" })
    function navigate(tag) {
        window.paneOverlayOpen = false
        MainWindow.SelectItem(tag)
    }

    Connections {
        target: MainWindow
        function onSuggestionListOpenRequested() { searchBox.openSuggestions() }
    }

    header: Rectangle {
        id: appTitleBar
        objectName: "titleBar"
        height: 48
        color: window.color
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 12
            spacing: 10
            ToolButton {
                objectName: "paneToggle"
                text: "\u2630"
                Accessible.name: "Toggle navigation"
                onClicked: window.togglePane()
            }
            Image {
                source: "file:" + MainWindow.iconSource
                sourceSize: Qt.size(16, 16)
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
            }
            Label { text: "Quorvane"; font.pixelSize: 13 }
            Label { text: "Beta"; font.pixelSize: 11; opacity: 0.7 }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 0 }
            AutoSuggestBox {
                id: searchBox
                objectName: "searchBox"
                Layout.fillWidth: true
                Layout.maximumWidth: 460
                Layout.minimumWidth: 240
                placeholderText: "Search variables and session info (Ctrl+F)"
                suggestions: window.shell.suggestions
                onTextChanged: if (window.shell.query !== text) window.shell.query = text
                // A chosen suggestion is shown in its page's list, which takes the keyboard, whether or not the
                // page was shown already.
                onQuerySubmitted: (chosen) => {
                    MainWindow.SearchBox_QuerySubmitted(chosen)
                    if (chosen !== null && chosen !== undefined)
                        contentFrame.focusShownPage()
                }
                onGotFocus: MainWindow.ShowSuggestions()
                onPressed: MainWindow.ShowSuggestions()
                Binding on text { value: window.shell.query }
                // Light templates: a suggestion list is rebuilt on every key.
                headerTemplate: Column {
                    readonly property var item: parent ? parent.item : null
                    spacing: 4
                    Accessible.name: item ? item.title : ""
                    Rectangle {
                        visible: parent.item && parent.item.hasDivider
                        width: parent.width
                        height: 1
                        color: window.dark ? "#3a3a3a" : "#e0e0e0"
                    }
                    Item {
                        width: parent.width
                        height: headerTitle.implicitHeight
                        Text {
                            id: headerTitle
                            text: parent.parent.item ? parent.parent.item.title : ""
                            font.bold: true
                            font.pixelSize: 12
                            color: Universal.foreground
                        }
                        Text {
                            anchors.right: parent.right
                            text: parent.parent.item ? parent.parent.item.count : ""
                            font.pixelSize: 12
                            color: Universal.foreground
                            opacity: 0.7
                        }
                    }
                }
                variableTemplate: Column {
                    readonly property var item: parent ? parent.item : null
                    Accessible.name: item ? item.variableName : ""
                    Text {
                        textFormat: Text.StyledText
                        text: parent.item ? MainWindow.EscapeHighlight(parent.item.nameBefore, parent.item.nameHit, parent.item.nameAfter) : ""
                        color: Universal.foreground
                        font.pixelSize: 14
                    }
                    Text {
                        text: parent.item ? parent.item.details : ""
                        width: parent.width
                        elide: Text.ElideRight
                        color: Universal.foreground
                        opacity: 0.7
                        font.pixelSize: 11
                    }
                }
                sessionTemplate: Column {
                    readonly property var item: parent ? parent.item : null
                    Accessible.name: item ? item.entryPath : ""
                    Text {
                        textFormat: Text.StyledText
                        text: parent.item ? MainWindow.EscapeHighlight(parent.item.keyBefore, parent.item.keyHit, parent.item.keyAfter) : ""
                        color: Universal.foreground
                        font.pixelSize: 14
                    }
                    Text {
                        text: parent.item ? parent.item.details : ""
                        width: parent.width
                        elide: Text.ElideRight
                        color: Universal.foreground
                        opacity: 0.7
                        font.pixelSize: 11
                    }
                }
                noResultsTemplate: Text {
                    text: parent && parent.item ? parent.item.text : ""
                    color: Universal.foreground
                    opacity: 0.7
                    font.pixelSize: 14
                }
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 0 }
        }
    }

    // Over the content while it is open in the compact width, beside it otherwise.
    NavigationView {
        id: navView
        objectName: "navView"
        z: 2
        height: parent.height
        isPaneOpen: window.compact ? window.paneOverlayOpen : MainWindow.isPaneOpen
        selectedTag: MainWindow.selectedItem
        settingsTag: window.settingsItem.tag
        settingsShortcut: window.settingsItem.shortcut
        menuItems: window.navigationItems
        onItemInvoked: (tag) => window.navigate(tag)
    }
    // While the pane is open over the content it is one of the window's pop-ups: a press or a wheel anywhere
    // but on the pane, title bar included, closes it and goes no further, and so does the rest of a double
    // click that began while it was open. This empty pop-up stands for it and lets presses through to it.
    Popup {
        objectName: "paneOverlay"
        readonly property Item passThrough: navView
        visible: window.compact && window.paneOverlayOpen
        width: 0
        height: 0
        padding: 0
        background: null
        contentItem: Item {}
        closePolicy: Popup.NoAutoClose // the window closes it on a press outside
        onClosed: window.paneOverlayOpen = false
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillHeight: true
            Layout.preferredWidth: window.compact ? 48 : navView.width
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
                    objectName: "updateBar"
                    Layout.fillWidth: true
                    severity: window.updates.updateSeverity
                    title: window.updates.updateTitle
                    message: window.updates.updateStatus
                    isOpen: window.updates.isUpdateAvailable
                    actionText: "Install"
                    actionCommand: window.updates.installUpdateCommand
                    isClosable: false
                }
                // Under the update bar while the installer downloads: its progress, and a way out.
                RowLayout {
                    objectName: "updateBarProgress"
                    Layout.fillWidth: true
                    Layout.leftMargin: 8
                    Layout.rightMargin: 8
                    visible: window.updates.isDownloading
                    spacing: 12
                    ProgressBar {
                        objectName: "updateBarProgressBar"
                        visible: window.updates.hasDownloadTotal
                        from: 0
                        to: 1
                        value: window.updates.downloadFraction
                        Layout.preferredWidth: 240
                    }
                    Label {
                        objectName: "updateBarProgressText"
                        text: window.updates.downloadProgressText
                        Layout.fillWidth: true
                    }
                    Button {
                        objectName: "updateBarCancelButton"
                        text: "Cancel"
                        visible: !window.updates.isStartingInstaller // the bar's status says so instead
                        enabled: window.updates.cancelDownloadCommand.canExecute
                        onClicked: window.updates.cancelDownloadCommand.Execute()
                    }
                }
                InfoBar {
                    Layout.fillWidth: true
                    severity: "error"
                    title: "Export failed"
                    message: window.shell.exportError
                    wrapWidth: parent.width
                    isOpen: MainWindow.HasText(window.shell.exportError)
                    visible: MainWindow.VisibleIfText(window.shell.exportError)
                    closeButtonCommand: window.shell.dismissExportErrorCommand
                }
                InfoBar {
                    objectName: "exportDoneBar"
                    Layout.fillWidth: true
                    severity: "success"
                    message: window.shell.exportMessage
                    wrapWidth: parent.width
                    isOpen: MainWindow.HasText(window.shell.exportMessage)
                    closeButtonCommand: window.shell.dismissExportMessageCommand
                }
                InfoBar {
                    Layout.fillWidth: true
                    severity: "informational"
                    title: "iRacing is running"
                    message: window.shell.liveBarMessage
                    wrapWidth: parent.width
                    isOpen: window.shell.showLiveBar
                    actionText: "Switch to live"
                    actionCommand: window.shell.useLiveCommand
                    closeButtonCommand: window.shell.dismissLiveBarCommand
                }

                // The title and the data-page tools share a line while they fit, else the tools go below and
                // take the whole line. Whatever the width, the buttons stay whole and inside: the source label
                // and the status give way first, cut short with their whole text in a tool tip.
                // In a plain item, not straight in the column: arranged on its own, it follows every change of
                // its tools, which a layout nested in this column could miss when the first file loads.
                Item {
                    Layout.fillWidth: true
                    implicitHeight: pageHeader.implicitHeight
                    GridLayout {
                        id: pageHeader
                        objectName: "pageHeader"
                        width: parent.width
                        // Decided on the width the page gives, which is known before this layout arranges.
                        readonly property bool stacked:
                            parent.width < pageTitle.implicitWidth + columnSpacing + tools.implicitWidth
                        columns: stacked ? 1 : 2
                        columnSpacing: 12
                        rowSpacing: 4
                        Label {
                            id: pageTitle
                            objectName: "pageTitle"
                            text: window.shell.pageTitle
                            font.pixelSize: 24
                            font.weight: Font.DemiBold
                            Layout.fillWidth: true
                        }
                        RowLayout {
                            id: tools
                            objectName: "pageTools"
                            visible: window.shell.isDataPage
                            spacing: 12
                            Layout.fillWidth: pageHeader.stacked
                            Layout.maximumWidth: pageHeader.parent.width
                            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                            Button {
                                id: sourceButton
                                objectName: "sourceButton"
                                text: window.shell.sourceLabel + "  \u25BE"
                                Accessible.name: "Source: " + window.shell.sourceLabel
                                // Whole pixels: a layout rounds widths down, which would cut the name short.
                                Layout.maximumWidth: Math.max(120, Math.ceil(implicitWidth))
                                Layout.minimumWidth: Math.min(Math.ceil(implicitWidth), 120)
                                Layout.fillWidth: pageHeader.stacked
                                Layout.preferredWidth: Math.ceil(implicitWidth)
                                contentItem: Label {
                                    id: sourceText
                                    objectName: "sourceText"
                                    text: sourceButton.text
                                    elide: Text.ElideMiddle
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                }
                                ToolTip.visible: hovered && sourceText.truncated
                                ToolTip.text: window.shell.sourceLabel
                                onClicked: {
                                    MainWindow.SourceMenu_Opening()
                                    sourceMenu.measure()
                                    sourceMenu.popup(sourceButton, 0, sourceButton.height)
                                }
                                Menu {
                                    id: sourceMenu
                                    objectName: "sourceMenu"
                                    // The window closes it on a press outside, which goes no further.
                                    closePolicy: Popup.CloseOnEscape
                                    property real widest: 0
                                    width: Math.max(220, widest)
                                    // Measured afresh at each opening: rebuilt items equal to the last ones
                                    // are kept as they are, and announce no width.
                                    function measure() {
                                        let w = 0
                                        for (let i = 0; i < count; ++i)
                                            w = Math.max(w, itemAt(i).implicitWidth)
                                        widest = w
                                    }
                                    Instantiator {
                                        model: MainWindow.sourceMenuItems
                                        // A radio item with its text on the left and its state or accelerator on
                                        // the right, both whole.
                                        delegate: MenuItem {
                                            id: sourceItem
                                            objectName: "sourceMenuItem"
                                            required property var modelData
                                            text: modelData.text
                                            checkable: true
                                            autoExclusive: true
                                            checked: modelData.isChecked
                                            Accessible.role: Accessible.RadioButton
                                            onTriggered: modelData.command.Execute()
                                            onImplicitWidthChanged: sourceMenu.widest = Math.max(sourceMenu.widest, implicitWidth)
                                            indicator: Rectangle {
                                                x: sourceItem.leftPadding
                                                anchors.verticalCenter: parent.verticalCenter
                                                width: 16; height: 16; radius: 8
                                                color: "transparent"
                                                border.width: 1
                                                border.color: Universal.foreground
                                                Rectangle {
                                                    anchors.centerIn: parent
                                                    width: 8; height: 8; radius: 4
                                                    visible: sourceItem.checked
                                                    color: Universal.foreground
                                                }
                                            }
                                            contentItem: Item {
                                                implicitWidth: 16 + 12 + itemText.implicitWidth + 32 + itemAccelerator.implicitWidth
                                                implicitHeight: Math.max(itemText.implicitHeight, itemAccelerator.implicitHeight)
                                                Text {
                                                    id: itemText
                                                    objectName: "sourceMenuItemText"
                                                    x: 16 + 12
                                                    anchors.verticalCenter: parent.verticalCenter
                                                    text: sourceItem.text
                                                    font: sourceItem.font
                                                    color: Universal.foreground
                                                }
                                                Text {
                                                    id: itemAccelerator
                                                    objectName: "sourceMenuItemAccelerator"
                                                    anchors.right: parent.right
                                                    anchors.verticalCenter: parent.verticalCenter
                                                    text: sourceItem.modelData.acceleratorText
                                                    font: sourceItem.font
                                                    color: Universal.foreground
                                                    opacity: 0.7
                                                }
                                            }
                                        }
                                        onObjectAdded: (index, object) => {
                                            sourceMenu.insertItem(index, object)
                                            sourceMenu.widest = Math.max(sourceMenu.widest, object.implicitWidth)
                                        }
                                        onObjectRemoved: (index, object) => sourceMenu.removeItem(object)
                                    }
                                }
                            }
                            RowLayout {
                                objectName: "statusIndicator"
                                spacing: 6
                                Layout.fillWidth: true
                                Layout.minimumWidth: 10 + 6 + 48
                                Layout.maximumWidth: implicitWidth
                                ToolTip.visible: statusHover.hovered && statusTip.length > 0
                                ToolTip.text: statusTip
                                ToolTip.delay: 500
                                // The detail, with the status itself first when it is cut short.
                                readonly property string statusTip: statusText.truncated
                                    ? window.shell.statusText
                                      + (window.shell.statusDetail.length > 0 ? "\n" + window.shell.statusDetail : "")
                                    : window.shell.statusDetail
                                HoverHandler { id: statusHover }
                                Rectangle {
                                    width: 10; height: 10; radius: 5
                                    Layout.alignment: Qt.AlignVCenter
                                    color: Brushes.brush(MainWindow.StatusBrush(window.shell.status), window.dark)
                                }
                                Label {
                                    id: statusText
                                    objectName: "statusText"
                                    text: window.shell.headerStatusText
                                    elide: Text.ElideRight
                                    Layout.fillWidth: true
                                    Layout.minimumWidth: 48
                                }
                            }
                            RowLayout {
                                objectName: "simIndicator"
                                visible: window.shell.isFile
                                spacing: 6
                                Rectangle {
                                    width: 10; height: 10; radius: 5
                                    Layout.alignment: Qt.AlignVCenter
                                    color: Brushes.brush(MainWindow.SimBrush(window.shell.isSimActive), window.dark)
                                }
                                Label { text: window.shell.simText }
                            }
                            Item { visible: pageHeader.stacked; Layout.fillWidth: true }
                            Button {
                                objectName: "exportButton"
                                text: "Export"
                                enabled: window.shell.exportCommand.canExecute
                                onClicked: window.shell.exportCommand.Execute()
                                ToolTip.visible: hovered
                                ToolTip.text: window.shell.exportTip
                            }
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
                        Label {
                            objectName: "filterSummary"
                            text: window.shell.filterSummary
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                            // Whole pixels: a layout rounds widths down, which would cut the last letter.
                            Layout.maximumWidth: Math.ceil(implicitWidth)
                            ToolTip.visible: truncated && filterHover.hovered
                            ToolTip.text: text
                            HoverHandler { id: filterHover }
                        }
                        Label { text: "·"; visible: window.shell.hasOtherMatches; opacity: 0.7 }
                        Label { text: "also"; visible: window.shell.hasOtherMatches; opacity: 0.7 }
                        HyperlinkButton {
                            objectName: "otherMatchesLink"
                            text: window.shell.otherMatches
                            visible: window.shell.hasOtherMatches
                            onClicked: window.shell.showOtherMatchesCommand.Execute()
                        }
                        Item { Layout.fillWidth: true }
                        Button {
                            objectName: "clearFilterButton"
                            text: "Clear filter"
                            flat: true
                            onClicked: window.shell.clearFilterCommand.Execute()
                        }
                    }
                }

                // The frame keeps each page once it has been shown (and loads the others in the background after
                // start-up), so a page switch only changes which page is visible.
                Item {
                    id: contentFrame
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    property bool preload: false
                    function focusShownPage() {
                        for (const page of [variablesFrame, sessionFrame, settingsFrame])
                            if (page.current)
                                page.takeFocus()
                    }
                    // Only the page shown takes keys and the pointer; a switch moves the keyboard into it.
                    component FramePage: Loader {
                        id: framePage
                        required property string page
                        readonly property bool current: MainWindow.framePage === page
                        property bool shown: false
                        anchors.fill: parent
                        visible: current
                        enabled: current
                        focus: current
                        active: current || shown || contentFrame.preload
                        asynchronous: !current
                        source: "qrc:/qt/qml/Quorvane/Views/" + page + ".qml"
                        onCurrentChanged: if (current) { shown = true; fade.restart(); takeFocus() }
                        onLoaded: if (current && activeFocus) takeFocus()
                        // A page names the item that takes the keyboard when it is shown (its list).
                        function takeFocus() {
                            const target = item ? item["defaultFocusItem"] : null
                            if (target)
                                target.forceActiveFocus(Qt.OtherFocusReason)
                            else
                                forceActiveFocus(Qt.OtherFocusReason)
                        }
                        Component.onCompleted: shown = current
                        NumberAnimation {
                            id: fade
                            target: framePage.item
                            property: "opacity"
                            from: 0; to: 1; duration: 150
                        }
                    }
                    FramePage { id: variablesFrame; page: "VariablesPage" }
                    FramePage { id: sessionFrame; page: "SessionInfoPage" }
                    FramePage { id: settingsFrame; page: "SettingsPage" }
                }
            }

            // The short confirmation of a copy, over the bottom of the page.
            Rectangle {
                objectName: "copyNotice"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 24
                visible: window.shell.copyNotice.length > 0
                width: copyNoticeText.implicitWidth + 32
                height: copyNoticeText.implicitHeight + 16
                radius: 4
                color: window.dark ? "#3a3a3a" : "#2b2b2b"
                Accessible.role: Accessible.AlertMessage
                Accessible.name: window.shell.copyNotice
                Label {
                    id: copyNoticeText
                    anchors.centerIn: parent
                    text: window.shell.copyNotice
                    color: "#ffffff"
                }
            }
        }
    }
}
