pragma ComponentBehavior: Bound
import QtQuick
import Parlino.MainWindow
import Parlino.MainWindow

// The mascot: its picture filling the frame, and two black covers over its
// eyes that fade in and out every few seconds (a blink).
Item {
    id: logo
    property url source
    // 0: eyes open, 1: eyes closed.
    property real eyeCover: 0
    readonly property real eyeW: 20
    readonly property real eyeH: 13

    Rectangle {
        anchors.fill: parent
        color: "black"
        visible: picture.status !== Image.Ready
    }
    Image {
        id: picture
        anchors.fill: parent
        source: logo.source
        fillMode: Image.PreserveAspectCrop
        sourceSize.width: Math.round(logo.width * 2)
        sourceSize.height: Math.round(logo.height * 2)
        smooth: true
    }
    Repeater {
        // Offsets from the centre, in points.
        model: [Qt.point(17, -1), Qt.point(-5, -1)]
        Rectangle {
            required property point modelData
            objectName: "eyeCover"
            width: logo.eyeW
            height: logo.eyeH
            radius: height / 2
            x: logo.width / 2 + modelData.x - width / 2
            y: logo.height / 2 + modelData.y - height / 2
            color: "black"
            opacity: logo.eyeCover
        }
    }

    // Awake while someone uses its window: the window is the active one and
    // had input in the last half minute. A window left alone, in the
    // background, hidden or minimized keeps no timer or animation running,
    // and between blinks nothing moves, so it draws no frame. The next key,
    // pointer move or activation wakes the mascot.
    InputActivity {
        id: activity
        objectName: "mascotActivity"
        window: logo.Window.window
        idleAfter: Motion.blinkRestAfter
    }
    readonly property bool awake: visible && Window.active && activity.recent
                                  && Window.visibility !== Window.Hidden
                                  && Window.visibility !== Window.Minimized
    Timer {
        id: nextBlink
        interval: Motion.blinkFirst
        running: logo.awake
        onTriggered: {
            blink.restart()
            interval = Motion.blinkClose + Motion.blinkHold + Motion.blinkOpen + Motion.blinkRest
            start()
        }
    }
    SequentialAnimation {
        id: blink
        NumberAnimation { target: logo; property: "eyeCover"; to: 1; duration: Motion.blinkClose; easing.type: Easing.InQuad }
        PauseAnimation { duration: Motion.blinkHold }
        NumberAnimation { target: logo; property: "eyeCover"; to: 0; duration: Motion.blinkOpen; easing.type: Easing.OutQuad }
    }
}
