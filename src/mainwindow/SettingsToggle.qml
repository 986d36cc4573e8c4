import QtQuick
import Parlino.MainWindow

// The on/off switch of every Boolean settings row: a capsule with a sliding
// knob. A click asks for the other value; the owner writes it.
Item {
    id: toggle
    property bool isOn: false
    signal toggled(bool on)
    implicitWidth: 48
    implicitHeight: 28
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: toggle.isOn
    Accessible.onToggleAction: toggle.toggled(!toggle.isOn)
    Accessible.onPressAction: toggle.toggled(!toggle.isOn)

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: toggle.isOn ? Theme.mwPrimary : Qt.rgba(0.898, 0.898, 0.918, 1)
        Behavior on color { ColorAnimation { duration: 200; easing.type: Easing.InOutQuad } }
    }
    Item {
        objectName: "knob"
        width: 20
        height: 20
        y: (toggle.height - height) / 2
        x: (toggle.width - width) / 2 + (toggle.isOn ? 10 : -10)
        Behavior on x { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        SoftShadow { radius: 10; blur: 1.5; offsetY: 1; strength: 0.1 }
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: "white"
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: toggle.toggled(!toggle.isOn)
    }
}
