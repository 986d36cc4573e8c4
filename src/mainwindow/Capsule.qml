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
    Accessible.role: Accessible.Button
    Accessible.name: button.text
    Accessible.onPressAction: if (button.enabled) button.clicked()

    implicitWidth: Math.max(label.implicitWidth, busy ? 16 : 0) + 2 * horizontalPadding
    implicitHeight: Math.max(label.implicitHeight, 16) + 2 * verticalPadding
    radius: 7
    // A filled button that cannot be used goes grey with grey text: faded,
    // its white text on the pale fill could not be read.
    readonly property bool filled: kind !== "bordered" && enabled
    readonly property color fill: kind === "bordered" ? Theme.mwCardBg
                                  : !enabled ? Theme.mwBgContent
                                  : kind === "destructive" ? Theme.red : Theme.mwPrimary
    readonly property color ink: kind === "bordered" ? Theme.mwPrimary
                                 : enabled ? Theme.mwNavActiveFg : Theme.mwSecondary
    color: fill
    border.color: activeFocus ? Theme.mwPrimary : filled ? fill : Theme.mwCardBorder
    border.width: activeFocus ? 2 : 1
    Keys.onSpacePressed: if (enabled) clicked()
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    opacity: enabled ? (area.pressed ? 0.75 : 1) : kind === "bordered" ? 0.4 : 1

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
