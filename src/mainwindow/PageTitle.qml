import QtQuick
import Parlino.MainWindow

// The large title at the top of a page.
TextLabel {
    width: parent ? parent.width : implicitWidth
    size: 36
    font.weight: Font.Bold
    font.letterSpacing: -0.72
    wrapMode: Text.Wrap
}
