import QtQuick
import Parlino.Overlay

// One line of the pill's text, in pillTextPrimary at the opacity `level`.
Text {
    property real level: 1
    color: Theme.text(level)
    font.family: Theme.fontFamily
    font.pixelSize: Theme.textSize
    font.weight: Font.Medium
    textFormat: Text.PlainText
    wrapMode: Text.NoWrap
}
