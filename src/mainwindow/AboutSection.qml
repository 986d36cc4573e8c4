import QtQuick
import Parlino.MainWindow

// The foot of the settings page: a line, the version, and the update button
// that follows the update service; a ready release asks before installing.
Column {
    id: about
    required property AboutUpdateModel model
    width: parent ? parent.width : implicitWidth
    spacing: 0

    Rectangle {
        width: about.width
        height: 1
        color: Theme.mwCardBorder
    }
    Item { width: 1; height: 40 }
    Column {
        width: about.width
        spacing: 12
        TextLabel {
            objectName: "versionText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: about.model.versionText
            size: 14
            font.weight: Font.Medium
            color: Theme.mwSecondary
        }
        Item {
            objectName: "updateButton"
            anchors.horizontalCenter: parent.horizontalCenter
            width: updateRow.implicitWidth
            height: updateRow.implicitHeight
            Row {
                id: updateRow
                spacing: 6
                Spinner {
                    visible: about.model.busy
                    running: visible
                    anchors.verticalCenter: parent.verticalCenter
                    size: 13
                    color: updateLabel.color
                }
                TextLabel {
                    id: updateLabel
                    objectName: "updateLabel"
                    text: about.model.buttonLabel
                    size: 14
                    font.weight: Font.Bold
                    color: Qt.rgba(0, 0.478, 1, 1)
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: about.model.press()
                Accessible.role: Accessible.Button
                Accessible.name: about.model.buttonLabel
                Accessible.onPressAction: about.model.press()
            }
        }
    }

    AlertDialog {
        id: confirm
        objectName: "aboutUpdateConfirm"
        title: "发现新版本"
        message: about.model.confirmMessage
        actionText: "重启并更新"
        cancelText: "稍后"
        onAccepted: about.model.install()
        onCancelled: about.model.later()
    }
    Connections {
        target: about.model
        function onConfirmChanged() {
            if (about.model.showAboutUpdateConfirm)
                confirm.open()
            else
                confirm.close()
        }
    }
}
