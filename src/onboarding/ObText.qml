import QtQuick
import Parlino.Onboarding

// Text in the guide's font; never interprets markup.
Text {
    property real size: 13
    font.family: Theme.fontFamily
    font.pixelSize: size
    color: Theme.obText
    textFormat: Text.PlainText
    wrapMode: Text.WordWrap
}
