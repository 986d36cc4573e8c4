import QtQuick
import Parlino.MainWindow

// A small bordered button drawn in our own style. With the keyboard focus it
// is outlined and Space or Return presses it.
Rectangle {
    id: button
    property string text
    property real textSize: 13
    // "bordered" on the card colour, "primary" filled dark, or "destructive" filled red.
    property string kind: "bordered"
    property bool busy: false
    property real horizontalPadding: 14
    property real verticalPadding: 6
    signal clicked()

    implicitWidth: Math.max(label.implicitWidth, busy ? 16 : 0) + 2 * horizontalPadding
    implicitHeight: Math.max(label.implicitHeight, 16) + 2 * verticalPadding
    radius: 7
    readonly property color fill: kind === "destructive" ? Theme.red
                                  : kind === "primary" ? Theme.mwPrimary : Theme.mwCardBg
    readonly property color ink: kind === "bordered" ? Theme.mwPrimary : Theme.mwNavActiveFg
    color: fill
    border.color: activeFocus ? Theme.mwPrimary : kind === "bordered" ? Theme.mwCardBorder : fill
    border.width: activeFocus ? 2 : 1
    Keys.onSpacePressed: if (enabled) clicked()
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    opacity: enabled ? (area.pressed ? 0.75 : 1) : 0.4

    TextLabel {
        id: label
        anchors.centerIn: parent
        visible: !button.busy
        text: button.text
        size: button.textSize
        font.weight: Font.Medium
        color: button.ink
    }
    Spinner {
        anchors.centerIn: parent
        visible: button.busy
        running: visible
        size: 14
        color: button.ink
    }
    MouseArea {
        id: area
        anchors.fill: parent
        enabled: button.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
