pragma Singleton
import QtQuick

// Every duration of the main window, in milliseconds.
QtObject {
    readonly property int navHover: 150
    readonly property int cardHover: 300
    readonly property int logoHover: 500
    readonly property int tipChange: 300
    readonly property int tipAdvance: 5000
    // The mascot closes its eyes 5 s after it appears, keeps them closed for
    // 0.2 s (closing takes 0.08 s), opens them in 0.1 s, and again 5 s later.
    // The covers move in one step each way: shut at the close's end, gone at
    // the opening's end.
    readonly property int blinkFirst: 5000
    readonly property int blinkClose: 80
    readonly property int blinkHold: 120
    readonly property int blinkOpen: 100
    readonly property int blinkRest: 4900
    // It stops blinking when its window has had no input for this long.
    readonly property int blinkRestAfter: 30000
}
