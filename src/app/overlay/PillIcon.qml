import QtQuick
import Parlino.Overlay

// One of our symbols, drawn in pillTextPrimary at the opacity `level`.
Image {
    property real size: Theme.iconSize
    property real level: 1
    width: size
    height: size
    sourceSize.width: Math.round(size * 2)
    sourceSize.height: Math.round(size * 2)
    opacity: level
    smooth: true
}
