pragma ComponentBehavior: Bound
import QtQuick
import Qt5Compat.GraphicalEffects
import Parlino.MainWindow
import Parlino.MainWindow

// The mascot: its picture filling the frame, with rounded corners, and two
// black covers over its eyes that fade in and out every few seconds (a blink).
Item {
    id: logo
    property url source
    property real radius: 0
    // 0: eyes open, 1: eyes closed.
    property real eyeCover: 0
    readonly property real eyeW: 20
    readonly property real eyeH: 13

    Rectangle {
        anchors.fill: parent
        radius: logo.radius
        color: "black"
        visible: picture.status !== Image.Ready
    }
    Rectangle {
        id: corners
        anchors.fill: parent
        radius: logo.radius
        visible: false
    }
    // Only the picture is masked to the rounded corners, which the covers
    // never reach: the mask's layer is drawn once, not at every step of a blink.
    Image {
        id: picture
        anchors.fill: parent
        source: logo.source
        fillMode: Image.PreserveAspectCrop
        sourceSize.width: Math.round(logo.width * 2)
        sourceSize.height: Math.round(logo.height * 2)
        smooth: true
        layer.enabled: true
        layer.effect: OpacityMask { maskSource: corners }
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
    // The blink: the covers close, stay, and open, each in one step rather
    // than by an animation: shut when the close would have ended, gone when
    // the opening would have. Every frame draws the whole window again (at
    // 200 % some 40 ms of a core through the software rasteriser), and an
    // animation draws one at every tick. One timer makes both steps, as a
    // timer started apart from a change of the covers draws a frame too: two
    // frames a blink. Covers shut when the mascot rests open at their step.
    Timer {
        id: blink
        interval: Motion.blinkFirst + Motion.blinkClose
        repeat: true
        running: logo.awake || logo.eyeCover > 0
        onTriggered: {
            const closing = logo.eyeCover === 0
            interval = closing ? Motion.blinkHold + Motion.blinkOpen : Motion.blinkRest + Motion.blinkClose
            logo.eyeCover = closing ? 1 : 0
        }
    }
}
