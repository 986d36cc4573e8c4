import QtQuick
import QtQuick.Shapes

// The outline of a capsule filling w by h.
ShapePath {
    property real w
    property real h
    strokeColor: "transparent"
    startX: h / 2
    startY: 0
    PathLine { x: w - h / 2; y: 0 }
    PathArc { x: w - h / 2; y: h; radiusX: h / 2; radiusY: h / 2 }
    PathLine { x: h / 2; y: h }
    PathArc { x: h / 2; y: 0; radiusX: h / 2; radiusY: h / 2 }
}
