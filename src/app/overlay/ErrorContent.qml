import QtQuick
import Parlino.Overlay

Row {
    property alias text: message.text
    spacing: 10
    leftPadding: Theme.contentPadding
    rightPadding: Theme.contentPadding
    height: Theme.pillHeight

    Rectangle {
        objectName: "errorBadge"
        anchors.verticalCenter: parent.verticalCenter
        width: 28
        height: 28
        radius: 14
        color: Theme.text(0.06)
        PillIcon {
            anchors.centerIn: parent
            source: Theme.xmarkIcon
            level: 0.45
        }
    }
    PillText {
        id: message
        objectName: "errorText"
        anchors.verticalCenter: parent.verticalCenter
        weight: Font.Normal
    }
}
