import QtQuick
import Parlino.Overlay

// A short notice on the pill.
Item {
    property alias text: label.text
    property alias level: label.level
    implicitWidth: label.implicitWidth + 2 * Theme.contentPadding
    implicitHeight: Theme.pillHeight

    PillText {
        id: label
        objectName: "notice"
        anchors.centerIn: parent
    }
}
