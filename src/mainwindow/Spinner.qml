import QtQuick
import QtQuick.Shapes
import Parlino.MainWindow

// A small circular busy indicator: an open arc that turns.
Item {
    id: spinner
    property real size: 16
    property color color: Theme.mwSecondary
    property bool running: true
    implicitWidth: size
    implicitHeight: size

    Shape {
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        RotationAnimator on rotation {
            from: 0; to: 360; duration: 900; loops: Animation.Infinite
            // A spinner out of sight keeps no animation (and no frames) going.
            running: spinner.running && spinner.visible && Window.visibility !== Window.Hidden
                     && Window.visibility !== Window.Minimized
        }
        ShapePath {
            strokeColor: spinner.color
            strokeWidth: Math.max(1.5, spinner.size / 9)
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: spinner.size / 2; centerY: spinner.size / 2
                radiusX: spinner.size / 2 - 1.5; radiusY: spinner.size / 2 - 1.5
                startAngle: 0; sweepAngle: 270
            }
        }
    }
}
