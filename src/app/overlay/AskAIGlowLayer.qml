pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects as Effects
import Parlino.Overlay

// A blurred, coloured glow around the pill in the Ask AI look. Its colour
// stops move to new random places every animationDuration.
Item {
    id: glow
    property real blurRadius: 3
    property int animationDuration: 300
    // Sorted stop locations, one per colour of Theme.askAIGlowColors.
    property var locations: randomLocations()
    property bool animateStops: false

    function randomLocations() {
        const out = []
        for (let i = 0; i < Theme.askAIGlowColors.length; ++i)
            out.push(Math.random())
        return out.sort((a, b) => a - b)
    }

    Timer {
        interval: glow.animationDuration
        running: glow.visible
        repeat: true
        onTriggered: {
            glow.animateStops = true
            glow.locations = glow.randomLocations()
        }
    }

    Shape {
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        layer.effect: Effects.FastBlur {
            radius: glow.blurRadius * 2
            transparentBorder: true
        }
        CapsulePath {
            w: glow.width
            h: glow.height
            fillGradient: ConicalGradient {
                centerX: glow.width / 2
                centerY: glow.height / 2
                angle: 0
                GradientStop { position: stop0.value; color: Theme.askAIGlowColors[0] }
                GradientStop { position: stop1.value; color: Theme.askAIGlowColors[1] }
                GradientStop { position: stop2.value; color: Theme.askAIGlowColors[2] }
                GradientStop { position: stop3.value; color: Theme.askAIGlowColors[3] }
                GradientStop { position: stop4.value; color: Theme.askAIGlowColors[4] }
                GradientStop { position: stop5.value; color: Theme.askAIGlowColors[5] }
                GradientStop { position: 1.0; color: Theme.askAIGlowColors[0] }
            }
        }
    }

    // The animated positions of the six moving stops.
    component MovingStop: Item {
        id: stop
        property real target
        property bool animate
        property int stepDuration
        property real value: target
        Behavior on value {
            enabled: stop.animate
            NumberAnimation { duration: stop.stepDuration; easing.type: Easing.InOutQuad }
        }
    }
    MovingStop { id: stop0; target: glow.locations[0]; animate: glow.animateStops; stepDuration: glow.animationDuration }
    MovingStop { id: stop1; target: glow.locations[1]; animate: glow.animateStops; stepDuration: glow.animationDuration }
    MovingStop { id: stop2; target: glow.locations[2]; animate: glow.animateStops; stepDuration: glow.animationDuration }
    MovingStop { id: stop3; target: glow.locations[3]; animate: glow.animateStops; stepDuration: glow.animationDuration }
    MovingStop { id: stop4; target: glow.locations[4]; animate: glow.animateStops; stepDuration: glow.animationDuration }
    MovingStop { id: stop5; target: glow.locations[5]; animate: glow.animateStops; stepDuration: glow.animationDuration }
}
