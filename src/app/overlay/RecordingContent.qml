import QtQuick
import Parlino.Overlay

// The waveform and the elapsed time of a recording.
Row {
    id: content
    required property OverlayViewModel viewModel
    readonly property int remaining: viewModel.maxDuration - viewModel.recordingSeconds
    leftPadding: 13
    rightPadding: 13

    Item {
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: 16
        OverlayWaveform {
            objectName: "waveform"
            anchors.centerIn: parent
            levels: content.viewModel.audioLevels
        }
    }
    Item { width: 12; height: 1 }
    Column {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1
        PillText {
            objectName: "elapsed"
            anchors.right: parent.right
            text: content.viewModel.elapsedText
            weight: Font.Bold
            lineHeightMode: Text.FixedHeight
            lineHeight: Theme.timerLineHeight
        }
        PillText {
            objectName: "remaining"
            anchors.right: parent.right
            text: "剩 " + content.remaining + "s"
            level: 0.45
            lineHeightMode: Text.FixedHeight
            lineHeight: Theme.timerLineHeight
            opacity: content.remaining <= 5 ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: Motion.timerColumn; easing.type: Easing.InOutQuad } }
        }
    }
}
