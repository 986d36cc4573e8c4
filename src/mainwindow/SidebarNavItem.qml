import QtQuick
import Parlino.MainWindow
import Parlino.Controls

// One row of the sidebar's navigation list.
Rectangle {
    id: row
    property string title
    property string symbol
    property bool active: false
    property bool isHovered: hover.hovered
    signal activated()

    readonly property color foreground: active ? Theme.mwNavActiveFg
                                               : isHovered ? Theme.mwPrimary : Theme.mwSecondary
    implicitHeight: Math.max(17, label.implicitHeight) + 20
    radius: 12
    color: active ? Theme.mwPrimary : isHovered ? Theme.mwBgContent : Theme.alpha(Theme.mwBgContent, 0)
    Behavior on color { ColorAnimation { duration: Motion.navHover; easing.type: Easing.InOutQuad } }

    Row {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: row.symbol
            size: 17
            color: row.foreground
        }
        TextLabel {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 29
            text: row.title
            size: 14
            font.weight: row.active ? Font.Bold : Font.DemiBold
            color: row.foreground
            elide: Text.ElideRight
        }
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: row.activated() }
    Accessible.role: Accessible.PageTab
    Accessible.name: row.title
    Accessible.selected: row.active
    Accessible.onPressAction: row.activated()
}
