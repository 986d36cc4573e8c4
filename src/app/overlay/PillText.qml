import QtQuick
import Parlino.App
import Parlino.Overlay

// One line of the pill's text, in pillTextPrimary at the opacity `level`,
// smoothed in grey (no subpixel colour fringes on the translucent pill).
Text {
    property real level: 1
    property int weight: Font.Medium
    color: Theme.text(level)
    font: ThemeManager.greyscaleFont(Theme.fontFamily, Theme.textSize, weight)
    renderType: Text.NativeRendering
    textFormat: Text.PlainText
    wrapMode: Text.NoWrap
}
