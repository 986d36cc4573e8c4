import QtQuick
import Parlino.Onboarding

// A drawn switch, black when on. It only shows a state; its card takes the click.
Rectangle {
    id: toggle
    property bool on: false

    implicitWidth: 36
    implicitHeight: 20
    radius: height / 2
    color: on ? Theme.obBtnBg : Theme.obTertiary
    Behavior on color { ColorAnimation { duration: Motion.cardExpand } }

    Rectangle {
        x: toggle.on ? toggle.width - width - 2 : 2
        anchors.verticalCenter: parent.verticalCenter
        width: toggle.height - 4
        height: width
        radius: width / 2
        color: Theme.obBtnFg
        border.color: Theme.keyShadow
        border.width: 0.5
        Behavior on x { NumberAnimation { duration: Motion.cardExpand; easing.type: Easing.InOutQuad } }
    }
}
