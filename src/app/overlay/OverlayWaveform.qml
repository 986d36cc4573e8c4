pragma ComponentBehavior: Bound
import QtQuick
import Parlino.Overlay

// One bar per recent audio level, oldest at the left.
Row {
    id: waveform
    property var levels: []
    spacing: 3
    height: 14

    Repeater {
        model: waveform.levels.length
        Rectangle {
            required property int index
            readonly property real level: Math.max(0, waveform.levels[index])
            y: (waveform.height - height) / 2
            width: 2
            height: Math.max(level * 14, 4)
            radius: width / 2
            color: Theme.text(level > 0.7 ? 0.75 : level > 0 ? level * 0.4 + 0.35 : 0.18)
            Behavior on height { NumberAnimation { duration: Motion.waveformBar; easing.type: Easing.InOutQuad } }
            Behavior on color { ColorAnimation { duration: Motion.waveformBar; easing.type: Easing.InOutQuad } }
        }
    }
}
