import QtQuick
import Parlino.Overlay

// A check mark and what was done.
Row {
    property alias text: label.text
    spacing: 8
    leftPadding: Theme.contentPadding
    rightPadding: Theme.contentPadding

    PillIcon {
        anchors.verticalCenter: parent.verticalCenter
        source: Theme.checkmarkIcon
    }
    PillText {
        id: label
        objectName: "confirmationText"
        anchors.verticalCenter: parent.verticalCenter
        level: 0.8
    }
}
