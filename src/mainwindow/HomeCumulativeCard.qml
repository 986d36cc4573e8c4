import QtQuick
import Parlino.MainWindow

// One all-time total.
Card {
    id: card
    property string title
    property string value
    property string unit
    radius: 24
    padding: 24

    Column {
        width: parent.width
        spacing: 4
        TextLabel {
            width: parent.width
            text: card.title
            size: 13
            font.weight: Font.Medium
            color: Theme.mwSecondary
            elide: Text.ElideRight
        }
        ValueWithUnit {
            width: parent.width
            value: card.value
            unit: card.unit
            valueSize: 20
            unitSize: 14
        }
    }
}
