import QtQuick
import Parlino.Controls
import Parlino.Overlay

// One line of the pill's text, in pillTextPrimary at the opacity `level`,
// smoothed in grey: Qt Quick's distance-field text smooths each colour
// channel apart on desktop OpenGL at 100 %, which leaves colour fringes on
// the translucent pill; the native glyphs of a font that asks for no subpixel
// smoothing are grey.
Text {
    property real level: 1
    property int weight: Font.Medium
    color: Theme.text(level)
    font: ThemeManager.greyscaleFont(Theme.fontFamily, Theme.textSize, weight)
    renderType: Text.NativeRendering
    textFormat: Text.PlainText
    wrapMode: Text.NoWrap
}
