import QtQuick
import QtQuick.Layouts
import Parlino.MainWindow
import Parlino.Controls

// One signed-in device: its icon, name, last use, and for other devices a remove button.
RowLayout {
    id: row
    property accountDevice device
    signal removeRequested()
    spacing: 12

    Rectangle {
        Layout.preferredWidth: 40
        Layout.preferredHeight: 40
        radius: 20
        color: row.device.isCurrent ? Theme.acPrimary : Theme.acBgContent
        Symbol {
            anchors.centerIn: parent
            name: "laptopcomputer"
            size: 18
            color: row.device.isCurrent ? Theme.acNavActiveFg : Theme.acSecondary
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        // The name, cut short to leave room for the badge.
        Item {
            Layout.fillWidth: true
            implicitHeight: name.implicitHeight
            TextLabel {
                id: name
                objectName: "deviceName"
                width: Math.min(implicitWidth, parent.width - (badgeBox.visible ? badgeBox.width + 6 : 0))
                text: row.device.deviceName
                size: 14
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
            Rectangle {
                id: badgeBox
                objectName: "currentBadge"
                visible: row.device.isCurrent
                x: name.width + 6
                anchors.verticalCenter: name.verticalCenter
                width: badge.implicitWidth + 12
                height: badge.implicitHeight + 4
                radius: height / 2
                color: Theme.acPrimary
                TextLabel {
                    id: badge
                    anchors.centerIn: parent
                    text: "当前"
                    size: 10
                    font.weight: Font.DemiBold
                    color: Theme.acNavActiveFg
                }
            }
        }
        TextLabel {
            objectName: "lastSeen"
            visible: row.device.lastSeen.length > 0
            text: "最后使用：" + row.device.lastSeen
            size: 11
            color: Theme.acSecondary
        }
    }
    Item {
        objectName: "removeButton"
        visible: !row.device.isCurrent
        Layout.preferredWidth: 24
        Layout.preferredHeight: 24
        Symbol {
            anchors.centerIn: parent
            name: "xmark.circle"
            size: 20
            color: Theme.alpha(Theme.red, 0.6)
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: row.removeRequested()
            Accessible.role: Accessible.Button
            Accessible.name: "移除设备"
            Accessible.onPressAction: row.removeRequested()
        }
    }
}
