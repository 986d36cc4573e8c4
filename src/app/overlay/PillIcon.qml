import QtQuick
import Parlino.Overlay

// One of our symbols, drawn in pillTextPrimary at the opacity `level`.
Image {
    property real size: Theme.iconSize
    property real level: 1
    width: size
    height: size
    sourceSize: Qt.size(size * 2, size * 2)
    opacity: level
    smooth: true
}
