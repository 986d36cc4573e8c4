pragma Singleton
import QtQuick

// The login window's own fixed light palette and font; it does not follow
// the desktop's dark mode.
QtObject {
    readonly property string fontFamily: "Noto Sans CJK SC"

    readonly property color lv_bg: "white"
    readonly property color lv_inputBg: Qt.rgba(0.98, 0.98, 0.98, 1)
    readonly property color lv_text: Qt.rgba(0.09, 0.09, 0.09, 1)
    readonly property color lv_textSecondary: Qt.rgba(0.64, 0.64, 0.64, 1)
    readonly property color lv_textTertiary: Qt.rgba(0.82, 0.82, 0.82, 1)
    readonly property color lv_btnBg: "black"
    readonly property color lv_btnFgEnabled: "white"
    readonly property color lv_btnBgDisabled: Qt.rgba(0.9, 0.9, 0.9, 1)
    readonly property color lv_btnFgDisabled: Qt.rgba(0.64, 0.64, 0.64, 1)

    readonly property color termsBold: Qt.rgba(0.55, 0.55, 0.55, 1)
    readonly property color error: Qt.rgba(1, 0, 0, 0.8)
    readonly property color logoShadow: Qt.rgba(0, 0, 0, 0.12)
}
