pragma Singleton
import QtQuick
import Parlino.Controls

// The main window's palette, fonts and sizes. Every view names its colours here.
QtObject {
    readonly property string fontFamily: "Noto Sans CJK SC"

    readonly property color mwPrimary: ThemeManager.adaptiveColor(Qt.rgba(0.114, 0.114, 0.122, 1),
                                                                  Qt.rgba(0.949, 0.949, 0.965, 1))
    readonly property color mwSecondary: ThemeManager.adaptiveColor(Qt.rgba(0.525, 0.525, 0.545, 1),
                                                                    Qt.rgba(0.557, 0.557, 0.58, 1))
    readonly property color mwBgContent: ThemeManager.adaptiveColor(Qt.rgba(0.961, 0.961, 0.969, 1),
                                                                    Qt.rgba(0.11, 0.11, 0.118, 1))
    readonly property color mwCardBg: ThemeManager.adaptiveColor(Qt.rgba(1, 1, 1, 1),
                                                                 Qt.rgba(0.173, 0.173, 0.18, 1))
    readonly property color mwCardBorder: ThemeManager.adaptiveColor(Qt.rgba(0.898, 0.898, 0.918, 1),
                                                                     Qt.rgba(0.22, 0.22, 0.228, 1))
    readonly property color mwSidebarBdr: ThemeManager.adaptiveColor(Qt.rgba(0.824, 0.824, 0.843, 1),
                                                                     Qt.rgba(0.283, 0.283, 0.298, 1))
    readonly property color mwNavActiveFg: ThemeManager.adaptiveColor(Qt.rgba(1, 1, 1, 1),
                                                                      Qt.rgba(0.114, 0.114, 0.122, 1))
    readonly property color mwCardHover: ThemeManager.adaptiveColor(Qt.rgba(0.98, 0.98, 0.988, 1),
                                                                    Qt.rgba(0.2, 0.2, 0.208, 1))

    // The account page's colours have the same values as the window's.
    readonly property color acPrimary: mwPrimary
    readonly property color acSecondary: mwSecondary
    readonly property color acBgContent: mwBgContent
    readonly property color acCardBorder: mwCardBorder
    readonly property color acCardBg: mwCardBg
    readonly property color acNavActiveFg: mwNavActiveFg

    // The desktop's standard red and yellow.
    readonly property color red: Qt.rgba(1, 0.231, 0.188, 1)
    readonly property color yellow: Qt.rgba(1, 0.8, 0, 1)

    function alpha(c, opacity) {
        return Qt.rgba(c.r, c.g, c.b, opacity)
    }
}
