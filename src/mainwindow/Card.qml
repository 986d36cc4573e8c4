import QtQuick
import Parlino.MainWindow

// A card: content padded on every side, on the card colour, inside a rounded
// outline. Its one child fills the padded area's width and sets the height.
Item {
    id: card
    property real radius: 24
    property real padding: 24
    property color fill: Theme.mwCardBg
    default property alias content: inner.data
    readonly property Item body: inner.children.length > 0 ? inner.children[0] : null
    implicitWidth: (body ? body.implicitWidth : 0) + 2 * padding
    implicitHeight: (body ? body.implicitHeight : 0) + 2 * padding

    Rectangle {
        id: face
        anchors.fill: parent
        radius: card.radius
        color: card.fill
        border.color: Theme.mwCardBorder
        border.width: 1
    }
    Item {
        id: inner
        anchors.fill: parent
        anchors.margins: card.padding
    }
}
