import QtQuick
import QtQuick.Shapes
import Parlino.Overlay

// The service is working: a spinner or a symbol, and a breathing label.
// Both move only while the content is on the pill, and start afresh each
// time it comes back.
Row {
    id: content
    property url icon
    property bool showSpinner: false
    property string label
    spacing: 7
    leftPadding: 18
    rightPadding: 18

    Item {
        objectName: "spinner"
        visible: content.showSpinner
        anchors.verticalCenter: parent.verticalCenter
        width: 13
        height: 13
        Shape {
            anchors.fill: parent
            layer.enabled: true
            layer.samples: 4
            ShapePath {
                strokeColor: Theme.text(0.12)
                strokeWidth: 2
                fillColor: "transparent"
                PathAngleArc { centerX: 6.5; centerY: 6.5; radiusX: 5.5; radiusY: 5.5; startAngle: 0; sweepAngle: 360 }
            }
        }
        Shape {
            anchors.fill: parent
            layer.enabled: true
            layer.samples: 4
            RotationAnimator on rotation {
                running: content.showSpinner && content.visible
                from: 0
                to: 360
                duration: Motion.spinnerTurn
                loops: Animation.Infinite
            }
            ShapePath {
                strokeColor: Theme.text(0.65)
                strokeWidth: 2
                capStyle: ShapePath.RoundCap
                fillColor: "transparent"
                PathAngleArc { centerX: 6.5; centerY: 6.5; radiusX: 5.5; radiusY: 5.5; startAngle: 0; sweepAngle: 0.28 * 360 }
            }
        }
    }
    PillIcon {
        objectName: "statusIcon"
        visible: String(content.icon) !== ""
        anchors.verticalCenter: parent.verticalCenter
        source: content.icon
        level: 0.55
    }
    PillText {
        id: text
        objectName: "statusLabel"
        anchors.verticalCenter: parent.verticalCenter
        text: content.label
        SequentialAnimation on level {
            running: content.visible
            loops: Animation.Infinite
            NumberAnimation { from: 0.75; to: 0.45; duration: Motion.labelBreath; easing.type: Easing.InOutQuad }
            NumberAnimation { from: 0.45; to: 0.75; duration: Motion.labelBreath; easing.type: Easing.InOutQuad }
        }
    }
}
