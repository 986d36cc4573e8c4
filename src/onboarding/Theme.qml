pragma Singleton
import QtQuick

// The onboarding window's colours, font and sizes. Every page names its colours here.
QtObject {
    readonly property string fontFamily: "Noto Sans CJK SC"

    readonly property color obBg: "#ffffff"
    readonly property color obText: Qt.rgba(0.09, 0.09, 0.09, 1)
    readonly property color obSecondary: Qt.rgba(0.64, 0.64, 0.64, 1)
    readonly property color obTertiary: Qt.rgba(0.82, 0.82, 0.82, 1)
    readonly property color obInputBg: Qt.rgba(0.98, 0.98, 0.98, 1)
    readonly property color obBtnBg: "#000000"
    readonly property color obBtnFg: "#ffffff"
    readonly property color obBtnDis: Qt.rgba(0.9, 0.9, 0.9, 1)
    readonly property color obBtnDisFg: Qt.rgba(0.64, 0.64, 0.64, 1)

    // Lines and marks of rows, cards and key caps.
    readonly property color rowBorder: Qt.rgba(0.88, 0.88, 0.88, 1)
    readonly property color boxBorder: Qt.rgba(0.92, 0.92, 0.92, 1)
    readonly property color missingTitle: Qt.rgba(0.5, 0.5, 0.5, 1)
    readonly property color tagBg: Qt.rgba(0.94, 0.94, 0.94, 1)
    readonly property color targetKeyBorder: Qt.rgba(0.55, 0.55, 0.55, 1)
    readonly property color keyCap: "#ffffff"
    readonly property color keyPressed: "#000000"
    readonly property color keyShadow: Qt.rgba(0, 0, 0, 0.12)
    readonly property color selectedDeviceBorder: Qt.rgba(0.82, 0.82, 0.82, 1)

    readonly property int pagePadding: 38

    function alpha(c, opacity) {
        return Qt.rgba(c.r, c.g, c.b, opacity)
    }
}
