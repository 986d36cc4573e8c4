import QtQuick
import Parlino.Overlay

// A result that found no focused field: a copy button and a preview; with a
// notice before the preview when the field took the text only in part.
Item {
    id: content
    property string text
    property string notice
    property bool copied: false
    signal copy()

    implicitWidth: copied ? done.implicitWidth : offer.implicitWidth
    implicitHeight: Theme.pillHeight

    Row {
        id: offer
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        leftPadding: 6
        rightPadding: Theme.contentPadding
        opacity: content.copied ? 0 : 1
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: Motion.buttonTap; easing.type: Easing.InOutQuad } }

        PillButton {
            objectName: "copyButton"
            anchors.verticalCenter: parent.verticalCenter
            text: "复制"
            enabled: !content.copied
            onTapped: {
                content.copied = true
                content.copy()
            }
        }
        PillText {
            objectName: "notice"
            anchors.verticalCenter: parent.verticalCenter
            visible: content.notice !== ""
            text: content.notice
        }
        PillText {
            objectName: "preview"
            anchors.verticalCenter: parent.verticalCenter
            text: content.text
            level: 0.55
            weight: Font.Normal
        }
    }
    ConfirmationContent {
        id: done
        anchors.verticalCenter: parent.verticalCenter
        text: "已复制到剪贴板"
        opacity: content.copied ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: Motion.buttonTap; easing.type: Easing.InOutQuad } }
    }
}
