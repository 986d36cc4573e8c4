pragma Singleton
import QtQuick
import Parlino.Controls

// Every colour, font and size of the pill.
QtObject {
    // Its digits share one width, so the recording time does not jitter.
    readonly property string fontFamily: "Noto Sans CJK SC"
    readonly property int textSize: 13
    readonly property int iconSize: 12
    readonly property int smallIconSize: 11
    // The two lines of the recording timer share the 38-point pill.
    readonly property int timerLineHeight: 16

    readonly property color pillTextPrimary: ThemeManager.adaptiveColor(Qt.rgba(0.114, 0.114, 0.122, 1),
                                                                        Qt.rgba(0.949, 0.949, 0.965, 1))
    readonly property color pillBgColor: ThemeManager.adaptiveColor(Qt.rgba(1, 1, 1, 1),
                                                                    Qt.rgba(0.173, 0.173, 0.18, 1))
    readonly property var askAIGlowColors: [
        Qt.rgba(0.992, 0.459, 0.184, 1), Qt.rgba(0.992, 0.024, 0.384, 1), Qt.rgba(0.788, 0.483, 0.992, 1),
        Qt.rgba(0.988, 0.537, 0.753, 1), Qt.rgba(0.788, 0.483, 0.992, 1), Qt.rgba(0.733, 0.0, 1.0, 1)
    ]

    // pillTextPrimary at an opacity.
    function text(opacity) {
        return Qt.rgba(pillTextPrimary.r, pillTextPrimary.g, pillTextPrimary.b, opacity)
    }

    readonly property real pillHeight: 38
    readonly property real pillMinWidth: 44
    readonly property real contentPadding: 16

    // Outline: Ask AI look, then the plain one.
    readonly property color outlineAskAI: Qt.rgba(1, 1, 1, 1)
    readonly property real outlineWidthAskAI: 1.5
    readonly property color outline: Qt.rgba(1, 1, 1, 0.6)
    readonly property real outlineWidth: 0.5
    // The white halo's three shadows (radius, opacity), Ask AI and plain.
    readonly property var haloAskAI: [[1, 1.0], [2, 1.0], [3, 0.7]]
    readonly property var halo: [[1, 0.5], [2, 0.4], [3, 0.25]]
    // The shadow under the whole pill.
    readonly property real shadowOpacity: 0.06
    readonly property real shadowRadius: 12
    readonly property real shadowOffsetY: 4
    // Room around the pill for the halo, the shadow (offset and radius) and
    // the Ask AI glow (its widest layer and blur), also in the show and hide
    // animation's layer.
    readonly property real effectRoom: 24
    readonly property real hiddenScale: 0.75
    readonly property real hiddenBlur: 2
    // The three glow layers of the Ask AI look.
    readonly property var glowLayers: [
        { blurRadius: 9, duration: 600, extraWidth: 3, height: 41, opacity: 0.7 },
        { blurRadius: 5, duration: 450, extraWidth: 2, height: 40, opacity: 0.8 },
        { blurRadius: 3, duration: 300, extraWidth: 1, height: 39, opacity: 1.0 }
    ]

    readonly property url xmarkIcon: "qrc:/icons/xmark.svg"
    readonly property url checkmarkIcon: "qrc:/icons/checkmark.svg"
    readonly property url catIcon: "qrc:/icons/cat-fill.svg"
}
