import QtQuick
import Parlino.Onboarding

// The hot key in a small grey pill: "右侧Super键", or its name alone.
Rectangle {
    id: pill
    // "左侧"/"右侧" for a modifier key alone, else empty.
    property string side
    property string name
    readonly property bool isModifier: side !== ""

    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 8
    radius: 6
    color: Theme.obInputBg

    ObText {
        id: label
        objectName: "hotKeyName"
        anchors.centerIn: parent
        wrapMode: Text.NoWrap
        text: pill.isModifier ? pill.side + pill.name + "键" : pill.name
        size: 14
        font.weight: Font.Bold
    }
}
