pragma ComponentBehavior: Bound
import QtQuick
import Parlino.MainWindow

// A soft black shadow under a rounded shape the size of its parent: layers
// that grow by the blur radius and fade out.
Item {
    id: shadow
    property real radius: 24       // corner radius of the shape
    property real blur: 8
    property real offsetY: 2
    property real strength: 0.02   // opacity of black at the centre
    anchors.fill: parent
    z: -1

    Repeater {
        model: 6
        Rectangle {
            required property int index
            readonly property real spread: shadow.blur * (index + 1) / 6
            x: -spread
            y: shadow.offsetY - spread
            width: shadow.width + 2 * spread
            height: shadow.height + 2 * spread
            radius: shadow.radius + spread
            color: Qt.rgba(0, 0, 0, shadow.strength / 6)
        }
    }
}
