import QtQuick
import Parlino.Onboarding

// The guide's full-width black button; disabled it turns grey and ignores clicks.
Rectangle {
    id: button
    property string title
    property bool isEnabled: true
    // The lesser choice beside a black button: light, with dark text.
    property bool quiet: false
    signal clicked()

    implicitHeight: 48
    radius: 24
    color: quiet ? Theme.obInputBg : isEnabled ? Theme.obBtnBg : Theme.obBtnDis
    border.color: quiet ? Theme.boxBorder : "transparent"
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.onPressAction: if (button.isEnabled) button.clicked()

    ObText {
        anchors.centerIn: parent
        text: button.title
        size: 14
        font.weight: Font.Bold
        color: button.quiet ? Theme.obText : button.isEnabled ? Theme.obBtnFg : Theme.obBtnDisFg
    }
    MouseArea {
        anchors.fill: parent
        onClicked: if (button.isEnabled) button.clicked()
    }
}
