import QtQuick
import Parlino.Onboarding

// The small "optional" tag beside a permission's title.
Rectangle {
    implicitWidth: tag.implicitWidth + 10
    implicitHeight: tag.implicitHeight + 4
    radius: 4
    color: Theme.tagBg
    ObText {
        id: tag
        anchors.centerIn: parent
        text: "可选"
        size: 8
        font.weight: Font.Black
        color: Theme.obSecondary
    }
}
