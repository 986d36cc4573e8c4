import QtQuick
import QtQuick.Shapes

// The outline of a capsule filling w by h.
ShapePath {
    id: capsule
    property real w
    property real h
    strokeColor: "transparent"
    startX: h / 2
    startY: 0
    PathLine { x: capsule.w - capsule.h / 2; y: 0 }
    PathArc { x: capsule.w - capsule.h / 2; y: capsule.h; radiusX: capsule.h / 2; radiusY: capsule.h / 2 }
    PathLine { x: capsule.h / 2; y: capsule.h }
    PathArc { x: capsule.h / 2; y: 0; radiusX: capsule.h / 2; radiusY: capsule.h / 2 }
}
