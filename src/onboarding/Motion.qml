pragma Singleton
import QtQuick

// Every duration of the onboarding window, in milliseconds.
QtObject {
    readonly property int pageChange: 300
    readonly property int dotChange: 200
    readonly property int cardExpand: 250
    readonly property int deviceList: 200
    readonly property int bar: 80
    readonly property int keyLight: 200
    readonly property int keyCap: 150
    readonly property int captureSpring: 300
    // The usage guide types one character of its demonstration per step.
    readonly property int typingStep: 50
    // The mascot loop's frame time.
    readonly property int mascotFrame: 80
}
