import QtQuick
import Parlino.MainWindow

// Text in the window's font; never interprets markup.
Text {
    property real size: 13
    font.family: Theme.fontFamily
    font.pixelSize: size
    color: Theme.mwPrimary
    textFormat: Text.PlainText
}
