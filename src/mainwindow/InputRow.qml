import QtQuick
import Parlino.MainWindow

// A one-line text input with a placeholder, in a bordered rounded box.
Rectangle {
    id: box
    property alias text: input.text
    property string placeholder
    // Shown before the input, 30 wide ("+86").
    property string prefix
    property alias maximumLength: input.maximumLength
    property alias inputMethodHints: input.inputMethodHints
    default property alias trailing: extra.data
    implicitHeight: Math.max(input.implicitHeight, extra.childrenRect.height) + 16
    radius: 8
    color: Theme.acCardBg
    border.color: Theme.acCardBorder
    border.width: 1

    TextLabel {
        id: prefixLabel
        visible: box.prefix.length > 0
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        width: visible ? 30 : 0
        text: box.prefix
        size: 13
        color: Theme.acSecondary
    }
    TextInput {
        id: input
        objectName: "input"
        anchors.left: prefixLabel.right
        anchors.right: extra.left
        anchors.leftMargin: prefixLabel.visible ? 8 : 10
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        font.family: Theme.fontFamily
        font.pixelSize: 14
        color: Theme.acPrimary
        selectByMouse: true
        clip: true
        activeFocusOnTab: true
        Accessible.role: Accessible.EditableText
        Accessible.name: box.placeholder
        TextLabel {
            anchors.fill: parent
            verticalAlignment: Text.AlignVCenter
            visible: input.text.length === 0
            text: box.placeholder
            size: 14
            color: Theme.alpha(Theme.acSecondary, 0.7)
            elide: Text.ElideRight
        }
    }
    Row {
        id: extra
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
    }
}
