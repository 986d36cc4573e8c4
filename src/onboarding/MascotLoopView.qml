pragma ComponentBehavior: Bound
import QtQuick
import Parlino.Onboarding

// The mascot's loop: a sequence of drawn frames, played silently without
// end. Until every frame has loaded, or when one cannot be, the first frame
// stands still.
Item {
    id: loop
    property int frameCount: 24
    property int frame: 0
    property int readyFrames: 0
    property bool frameMissing: false
    readonly property bool playing: !frameMissing && readyFrames === frameCount

    Repeater {
        model: loop.frameCount
        delegate: Image {
            required property int index
            anchors.fill: parent
            fillMode: Image.PreserveAspectFit
            sourceSize.width: Math.round(loop.width)
            sourceSize.height: Math.round(loop.height)
            source: "qrc:/mascot/frame-" + (index < 10 ? "0" : "") + index + ".svg"
            visible: index === (loop.playing ? loop.frame : 0)
            onStatusChanged: {
                if (status === Image.Ready)
                    loop.readyFrames += 1
                else if (status === Image.Error)
                    loop.frameMissing = true
            }
        }
    }

    Timer {
        interval: Motion.mascotFrame
        repeat: true
        running: loop.playing && loop.visible
        onTriggered: loop.frame = (loop.frame + 1) % loop.frameCount
    }
}
