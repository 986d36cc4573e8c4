pragma Singleton
import QtQuick

// Every duration of the pill, in milliseconds.
QtObject {
    readonly property int showPill: 100
    readonly property int hidePill: 180
    readonly property int widthResetDelay: 190
    readonly property int contentFade: 220
    readonly property int shimmerFade: 200
    readonly property int shimmerSweep: 2000
    readonly property int timerColumn: 200
    readonly property int waveformBar: 500
    readonly property int spinnerTurn: 1600
    readonly property int labelBreath: 2000
    readonly property int buttonTap: 150

    // The width follows its content with a spring of response 0.31 s and
    // damping fraction 0.6. SpringAnimation integrates in 16 ms steps, so its
    // constants are stiffness (2π/0.31)² and damping 4π·0.6/0.31, each × 0.016.
    readonly property real widthSpring: 6.57
    readonly property real widthDamping: 0.389
}
