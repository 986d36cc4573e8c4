pragma Singleton
import QtQuick

// Every duration of the pill, in milliseconds.
QtObject {
    // Stretches or shortens every duration below; tests run the pill fast
    // (or, to look at one frame of an animation, slow).
    property real scale: 1

    readonly property int showPill: 100 * scale
    readonly property int hidePill: 180 * scale
    readonly property int widthResetDelay: 190 * scale
    readonly property int contentFade: 220 * scale
    readonly property int shimmerFade: 200 * scale
    readonly property int shimmerSweep: 2000 * scale
    readonly property int timerColumn: 200 * scale
    readonly property int waveformBar: 500 * scale
    readonly property int spinnerTurn: 1600 * scale
    readonly property int labelBreath: 2000 * scale
    readonly property int buttonTap: 150 * scale

    // The width follows its content with a spring of response 0.31 s and
    // damping fraction 0.6. SpringAnimation integrates in 16 ms steps, so its
    // constants are stiffness (2π/0.31)² and damping 4π·0.6/0.31, each × 0.016.
    // (Not scaled: a stiffer spring would be unstable at that step.)
    readonly property real widthSpring: 6.57
    readonly property real widthDamping: 0.389
}
