import QtQuick
import Parlino.Onboarding

// The hot key in a small grey pill: "右侧Super键", or its name alone.
Rectangle {
    id: pill
    property var hotKey: ({})
    readonly property bool isModifier: (hotKey.side || "") !== ""

    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 8
    radius: 6
    color: Theme.obInputBg

    ObText {
        id: label
        objectName: "hotKeyName"
        anchors.centerIn: parent
        wrapMode: Text.NoWrap
        text: pill.isModifier ? pill.hotKey.side + pill.hotKey.name + "键"
                              : (pill.hotKey.name || "")
        size: 14
        font.weight: Font.Bold
    }
}
