import QtQuick
import Parlino.Overlay

// A text button on a faint capsule.
Rectangle {
    id: button
    property alias text: label.text
    signal tapped()

    implicitWidth: label.implicitWidth + 24
    implicitHeight: label.implicitHeight + 12
    radius: height / 2
    color: Theme.text(0.08)

    PillText {
        id: label
        anchors.centerIn: parent
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: button.tapped()
    }
}
