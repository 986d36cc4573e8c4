pragma ComponentBehavior: Bound
import QtQuick
import Parlino.MainWindow

// A soft black shadow under a rounded shape the size of its parent: layers
// that grow by the blur radius and fade out. They are drawn once into an
// image of their own, which every frame of the window then draws as one:
// the window repaints whole whenever anything in it moves (the mascot's
// blink), and six translucent layers under every card cost most of a frame.
Item {
    id: shadow
    property real radius: 24       // corner radius of the shape
    property real blur: 8
    property real offsetY: 2
    property real strength: 0.02   // opacity of black at the centre
    anchors.fill: parent
    z: -1

    // The layers' extent, widened to whole pixels so that the image maps
    // onto the window pixel for pixel.
    Item {
        id: extent
        x: -Math.ceil(shadow.blur)
        y: Math.floor(shadow.offsetY - shadow.blur)
        width: Math.ceil(shadow.width + shadow.blur) - x
        height: Math.ceil(shadow.height + shadow.offsetY + shadow.blur) - y
        layer.enabled: true

        Repeater {
            model: 6
            Rectangle {
                required property int index
                readonly property real spread: shadow.blur * (index + 1) / 6
                x: -spread - extent.x
                y: shadow.offsetY - spread - extent.y
                width: shadow.width + 2 * spread
                height: shadow.height + 2 * spread
                radius: shadow.radius + spread
                color: Qt.rgba(0, 0, 0, shadow.strength / 6)
            }
        }
    }
}
