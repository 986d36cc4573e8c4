import QtQuick
import Parlino.MainWindow

// A heading inside a page, with 16 below it.
TextLabel {
    width: parent ? parent.width : implicitWidth
    bottomPadding: 16
    size: 20
    font.weight: Font.Bold
    wrapMode: Text.Wrap
}
