import QtQuick
import QtQuick.Controls
import Parlino.MainWindow
import Parlino.Controls

// One hot word of the grid; the selected tile carries the remove button.
Rectangle {
    id: tile
    property string text
    property bool selected: false
    signal tapped()
    signal removeRequested()

    implicitHeight: 56
    radius: 16
    color: hover.hovered ? Theme.mwCardHover : Theme.mwCardBg
    border.width: selected ? 2 : 1
    border.color: selected ? Theme.mwPrimary : hover.hovered ? Theme.mwSidebarBdr : Theme.mwCardBorder
    Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }
    Behavior on border.color { ColorAnimation { duration: 200; easing.type: Easing.InOutQuad } }

    HoverHandler { id: hover }
    TapHandler { onTapped: tile.tapped() }
    // A screen reader finds the word as a button that selects it.
    Accessible.role: Accessible.Button
    Accessible.name: tile.text
    Accessible.checkable: true
    Accessible.checked: tile.selected
    Accessible.onPressAction: tile.tapped()

    // A word too long for its tile is read whole under the pointer.
    ToolTip {
        objectName: "tileToolTip"
        visible: hover.hovered && label.truncated && tile.Window.window !== null
        delay: 500
        text: tile.text
    }

    TextLabel {
        id: label
        objectName: "tileText"
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: remove.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: tile.text
        size: 15
        font.weight: Font.DemiBold
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    Rectangle {
        id: remove
        objectName: "removeButton"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: tile.selected ? 20 : 0
        height: 20
        radius: 10
        color: Theme.red
        opacity: tile.selected ? 1 : 0
        scale: tile.selected ? 1 : 0
        transformOrigin: Item.Right
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        Behavior on scale { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        Symbol {
            anchors.centerIn: parent
            name: "xmark"
            size: 12
            weight: 2.6
            color: "white"
        }
        TapHandler {
            enabled: tile.selected
            onTapped: tile.removeRequested()
        }
        Accessible.role: Accessible.Button
        Accessible.name: "删除热词 " + tile.text
        Accessible.ignored: !tile.selected
        Accessible.onPressAction: if (tile.selected) tile.removeRequested()
    }
}
