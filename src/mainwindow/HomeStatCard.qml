import QtQuick
import Parlino.MainWindow

// One figure of today, lifted a little while the pointer is over it.
Card {
    id: card
    property string title
    property string value
    property string unit
    property bool isHovered: hover.hovered
    radius: 24
    padding: 20

    Column {
        width: parent.width
        spacing: 12
        TextLabel {
            width: parent.width
            text: card.title
            size: 14
            font.weight: Font.Medium
            color: Theme.mwSecondary
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        ValueWithUnit {
            width: parent.width
            value: card.value
            unit: card.unit
        }
    }
    SoftShadow {
        parent: card
        radius: 24
        blur: card.isHovered ? 12 : 8
        offsetY: card.isHovered ? 4 : 2
        strength: card.isHovered ? 0.04 : 0.02
        Behavior on blur { NumberAnimation { duration: Motion.cardHover; easing.type: Easing.InOutQuad } }
        Behavior on offsetY { NumberAnimation { duration: Motion.cardHover; easing.type: Easing.InOutQuad } }
        Behavior on strength { NumberAnimation { duration: Motion.cardHover; easing.type: Easing.InOutQuad } }
    }
    HoverHandler { id: hover; parent: card }

}
