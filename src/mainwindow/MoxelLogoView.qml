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
    Timer {
        id: nextBlink
        interval: Motion.blinkFirst
        running: logo.awake
        onTriggered: {
            blink.begin()
            interval = Motion.blinkClose + Motion.blinkHold + Motion.blinkOpen + Motion.blinkRest
            start()
        }
    }
    // The blink: the covers close easing in, stay, and open easing out, set
    // in steps rather than by an animation. A running animation, even a
    // pause, has the render loop draw the whole window at every tick, the
    // eyes moving or not; the steps draw a frame only when the covers change.
    Timer {
        id: blink
        property double startedAt: 0
        function begin() {
            startedAt = Date.now()
            restart()
        }
        interval: Motion.blinkStep
        repeat: true
        onTriggered: {
            const t = Date.now() - startedAt
            const opening = Motion.blinkClose + Motion.blinkHold
            let left = 0 // how far the covers are from open, before easing
            if (t < Motion.blinkClose)
                left = t / Motion.blinkClose
            else if (t < opening)
                left = 1
            else if (t < opening + Motion.blinkOpen)
                left = 1 - (t - opening) / Motion.blinkOpen
            else
                stop()
            logo.eyeCover = left * left
        }
    }
}
