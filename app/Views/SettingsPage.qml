import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal
import QtQuick.Layouts
import Quorvane

// Theme, updates, the maker's website and the version.
ScrollView {
    id: page
    readonly property SettingsViewModel viewModel: SettingsViewModel
    contentWidth: availableWidth
    // The theme list takes the keyboard when the page is shown.
    readonly property Item defaultFocusItem: themeComboBox

    ColumnLayout {
        id: layout
        width: page.availableWidth
        spacing: 6

        Label { text: "Appearance"; font.weight: Font.DemiBold; font.pixelSize: 14; topPadding: 8 }
        SettingsCard {
            Layout.fillWidth: true
            objectName: "themeCard"
            header: "App theme"
            description: "Select which app theme to display."
            ComboBox {
                id: themeComboBox
                objectName: "themeComboBox"
                model: ["Light", "Dark", "Use system setting"]
                currentIndex: page.viewModel.themeIndex
                onActivated: (index) => page.viewModel.themeIndex = index
                width: 200
            }
        }

        Label { text: "About"; font.weight: Font.DemiBold; font.pixelSize: 14; topPadding: 16 }
        SettingsCard {
            Layout.fillWidth: true
            objectName: "aboutCard"
            tabStop: true
            header: "Quorvane"
            description: "Tallowmere · Version " + page.viewModel.version
            Rectangle {
                visible: page.viewModel.isPrerelease
                radius: 4
                color: Universal.accent
                width: badge.implicitWidth + 12
                height: badge.implicitHeight + 4
                Label { id: badge; anchors.centerIn: parent; text: "Beta"; color: "white"; font.pixelSize: 11 }
            }
        }
        SettingsCard {
            Layout.fillWidth: true
            objectName: "updatesCard"
            header: "Updates"
            // A failed check is told by the warning bar below instead.
            description: page.viewModel.isCheckFailed ? "" : page.viewModel.updateStatus
            Row {
                visible: page.viewModel.isChecking
                spacing: 6
                BusyIndicator { running: visible; width: 24; height: 24 }
                Label { text: "Checking…"; anchors.verticalCenter: parent.verticalCenter }
            }
            Row {
                visible: page.viewModel.isUpdateAvailable
                Label { text: page.viewModel.updateTitle; anchors.verticalCenter: parent.verticalCenter }
            }
            Button {
                objectName: "checkForUpdatesButton"
                text: "Check for updates"
                visible: page.viewModel.checkForUpdatesVisibility
                enabled: page.viewModel.checkForUpdatesCommand.canExecute
                onClicked: page.viewModel.checkForUpdatesCommand.Execute()
            }
            // While the installer downloads: the bytes received, with a bar and a percentage when its size is
            // known, and a way out.
            Column {
                objectName: "downloadProgress"
                visible: page.viewModel.isDownloading
                spacing: 4
                anchors.verticalCenter: parent.verticalCenter
                ProgressBar {
                    objectName: "downloadProgressBar"
                    visible: page.viewModel.hasDownloadTotal
                    from: 0
                    to: 1
                    value: page.viewModel.downloadFraction
                    width: 200
                }
                Label {
                    objectName: "downloadProgressText"
                    text: page.viewModel.downloadProgressText
                    font.pixelSize: 12
                }
            }
            Button {
                objectName: "installUpdateButton"
                text: "Install update"
                visible: page.viewModel.installUpdateVisibility
                enabled: page.viewModel.installUpdateCommand.canExecute
                onClicked: page.viewModel.installUpdateCommand.Execute()
            }
            // Up to the installer's hand-over; after it the status says it is starting, which Cancel could
            // not stop.
            Button {
                objectName: "cancelDownloadButton"
                text: "Cancel"
                visible: page.viewModel.isDownloading && !page.viewModel.isStartingInstaller
                enabled: page.viewModel.cancelDownloadCommand.canExecute
                onClicked: page.viewModel.cancelDownloadCommand.Execute()
            }
        }
        InfoBar {
            objectName: "updateCheckFailedBar"
            Layout.fillWidth: true
            wrapWidth: layout.width
            severity: "warning"
            message: page.viewModel.updateStatus
            isOpen: page.viewModel.isCheckFailed
            isClosable: false
        }
        SettingsCard {
            Layout.fillWidth: true
            objectName: "websiteCard"
            header: "Tallowmere on the web"
            description: "News, help and other tools for iRacing."
            command: page.viewModel.openWebsiteCommand
        }
    }
}
