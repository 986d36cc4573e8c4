import QtQuick
import Parlino.Onboarding

// One key of the drawn keyboard; the hot key stands out, and turns black while pressed.
Rectangle {
    id: cap
    property string label
    property bool isTarget: false
    property bool isPressed: false
    property real keyWidth: 24
    readonly property real labelWidth: caption.implicitWidth

    width: keyWidth
    height: 22
    radius: 5
    color: isPressed ? Theme.keyPressed : Theme.keyCap
    border.width: 1
    border.color: isPressed ? Theme.keyPressed : isTarget ? Theme.targetKeyBorder : Theme.rowBorder
    scale: isTarget ? 1.1 : 1
    z: isTarget ? 1 : 0
    Behavior on color { ColorAnimation { duration: Motion.keyCap; easing.type: Easing.InOutQuad } }

    // The lifted hot key casts a soft shadow.
    Rectangle {
        visible: cap.isTarget
        z: -1
        anchors.fill: parent
        anchors.topMargin: 2
        anchors.bottomMargin: -2
        radius: parent.radius
        color: Theme.keyShadow
    }
    ObText {
        id: caption
        anchors.centerIn: parent
        text: cap.label
        size: 7
        wrapMode: Text.NoWrap
        font.weight: Font.Bold
        color: cap.isPressed ? Theme.keyCap : cap.isTarget ? Theme.obText : Theme.obTertiary
    }
}
