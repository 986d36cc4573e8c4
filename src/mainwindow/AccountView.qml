pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Parlino.MainWindow
import Parlino.Controls

// The account page: the phone number, the signed-in devices, logout and
// account deletion. The profile is reloaded every time it is shown.
PageScroll {
    id: page
    required property AccountViewModel viewModel
    Component.onCompleted: viewModel.appear()
    spacing: 24
    bottomPadding: 48

    PageTitle {
        topPadding: 32
        text: "我的账户"
    }

    Card {
        objectName: "profileCard"
        width: parent.width
        padding: 32
        TextLabel {
            objectName: "phone"
            width: parent.width
            text: page.viewModel.phoneText
            size: 24
            font.weight: Font.Bold
            elide: Text.ElideRight
        }
    }

    Card {
        objectName: "deviceCard"
        width: parent.width
        padding: 32
        // A Column, not a ColumnLayout: a new device list makes the Repeater
        // replace its rows, and Qt 6.4's layouts may still arrange rows that
        // were freed (a crash).
        Column {
            width: parent.width
            spacing: 16
            TextLabel {
                text: "设备管理"
                size: 20
                font.weight: Font.Bold
            }
            Repeater {
                model: page.viewModel.devices
                DeviceRow {
                    required property accountDevice modelData
                    objectName: "device_" + modelData.deviceId
                    width: parent.width
                    device: modelData
                    onRemoveRequested: page.viewModel.askToRemove(modelData.deviceId)
                }
            }
        }
    }

    Card {
        id: logoutCard
        objectName: "logoutCard"
        width: parent.width
        padding: 24
        RowLayout {
            width: parent.width
            spacing: 12
            Rectangle {
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                radius: 20
                color: Theme.acBgContent
                Spinner {
                    objectName: "logoutBusy"
                    anchors.centerIn: parent
                    visible: page.viewModel.isLoggingOut
                    running: visible
                }
                Symbol {
                    anchors.centerIn: parent
                    visible: !page.viewModel.isLoggingOut
                    name: "rectangle.portrait.and.arrow.right"
                    size: 18
                    color: Theme.mwPrimary
                }
            }
            TextLabel {
                Layout.fillWidth: true
                text: "退出登录"
                size: 16
                font.weight: Font.Medium
            }
            Symbol {
                name: "chevron.right"
                size: 13
                weight: 2.4
                color: Theme.acSecondary
            }
        }
        MouseArea {
            parent: logoutCard
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: page.viewModel.logout()
            Accessible.role: Accessible.Button
            Accessible.name: "退出登录"
            Accessible.onPressAction: page.viewModel.logout()
        }
    }

    Item {
        width: parent.width
        implicitHeight: deleteColumn.implicitHeight + 32
        height: implicitHeight
        Column {
            id: deleteColumn
            width: parent.width
            spacing: 12
            TextLabel {
                objectName: "deleteLink"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: !page.viewModel.showDeleteAccount
                text: "彻底删除账户"
                size: 13
                font.weight: Font.Medium
                color: Theme.acSecondary
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: page.viewModel.openDeletePanel()
                    Accessible.role: Accessible.Button
                    Accessible.name: "彻底删除账户"
                    Accessible.onPressAction: page.viewModel.openDeletePanel()
                }
            }
            DeleteAccountPanel {
                objectName: "deletePanel"
                visible: page.viewModel.showDeleteAccount
                width: parent.width
                viewModel: page.viewModel
                // Opened below the fold: brought into view.
                onVisibleChanged: if (visible) reveal.start()
                // After the panel is laid out.
                Timer {
                    id: reveal
                    interval: 0
                    onTriggered: {
                        deleteColumn.forceLayout()
                        page.scrollToEnd()
                    }
                }
            }
        }
    }

    Connections {
        target: page.viewModel
        function onStateChanged() {
            if (page.viewModel.showRemoveConfirm && !removeAlert.opened)
                removeAlert.open()
        }
    }
    AlertDialog {
        id: removeAlert
        objectName: "removeAlert"
        title: "确认移除设备"
        message: "移除后该设备需要重新登录"
        actionText: "移除"
        cancelText: "取消"
        destructive: true
        onAccepted: page.viewModel.confirmRemove()
        onCancelled: page.viewModel.cancelRemove()
    }
}
