import QtQuick
import Parlino.Login

// One of the form's input boxes: a plain one-line text input with a
// placeholder on a light rounded box. Tab reaches it; Return in it emits
// accepted().
Rectangle {
    id: box
    property alias text: input.text
    property alias input: input
    property string placeholder
    property real trailingPadding: 18
    property int maximumLength: 64
    signal edited(string text)
    signal accepted()

    height: 52
    radius: 16
    color: LoginPalette.lv_inputBg

    TextInput {
        id: input
        objectName: "input"
        anchors.left: parent.left
        anchors.leftMargin: 18
        anchors.right: parent.right
        anchors.rightMargin: box.trailingPadding
        anchors.verticalCenter: parent.verticalCenter
        font.family: LoginPalette.fontFamily
        font.pixelSize: 15
        font.bold: true
        color: LoginPalette.lv_text
        selectByMouse: true
        clip: true
        maximumLength: box.maximumLength
        activeFocusOnTab: true
        onTextEdited: box.edited(text)
        onAccepted: box.accepted()
        Accessible.name: box.placeholder
    }
    Text {
        anchors.fill: input
        verticalAlignment: Text.AlignVCenter
        visible: input.text.length === 0
        text: box.placeholder
        textFormat: Text.PlainText
        font: input.font
        color: LoginPalette.lv_textSecondary
        elide: Text.ElideRight
    }
    TapHandler {
        onTapped: input.forceActiveFocus()
    }
}
