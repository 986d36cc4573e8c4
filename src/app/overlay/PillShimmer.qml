import QtQuick
import QtQuick.Shapes
import Parlino.Overlay

// A band of light that sweeps across the pill while the service works.
Shape {
    id: shimmer
    property real offset: -0.45 * width
    layer.enabled: true
    layer.samples: 4

    NumberAnimation on offset {
        from: -0.45 * shimmer.width
        to: shimmer.width
        duration: Motion.shimmerSweep
        loops: Animation.Infinite
        running: shimmer.visible
    }
    CapsulePath {
        w: shimmer.width
        h: shimmer.height
        fillGradient: LinearGradient {
            x1: shimmer.offset
            x2: shimmer.offset + 0.45 * shimmer.width
            y1: 0
            y2: 0
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 0.5; color: Theme.text(0.12) }
            GradientStop { position: 1; color: "transparent" }
        }
    }
}
