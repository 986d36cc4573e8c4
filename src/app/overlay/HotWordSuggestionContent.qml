import QtQuick
import Parlino.Overlay

// A word learned from the user's correction: add it, or dismiss it.
Item {
    id: content
    property string displayText
    property bool added: false
    signal add()
    signal cancel()

    implicitWidth: added ? done.implicitWidth : offer.implicitWidth
    implicitHeight: Theme.pillHeight

    Row {
        id: offer
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        leftPadding: 6
        rightPadding: 12
        opacity: content.added ? 0 : 1
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: Motion.buttonTap; easing.type: Easing.InOutQuad } }

        PillButton {
            objectName: "addButton"
            anchors.verticalCenter: parent.verticalCenter
            text: "加入热词"
            enabled: !content.added
            onTapped: {
                content.added = true
                content.add()
            }
        }
        PillText {
            objectName: "suggestion"
            anchors.verticalCenter: parent.verticalCenter
            text: content.displayText
            level: 0.55
            weight: Font.Normal
        }
        PillIcon {
            objectName: "cancelButton"
            anchors.verticalCenter: parent.verticalCenter
            source: Theme.xmarkIcon
            size: Theme.smallIconSize
            level: 0.35
            MouseArea {
                // A little larger than the symbol, so that it is easy to hit.
                anchors.centerIn: parent
                width: parent.width + 12
                height: parent.height + 12
                enabled: !content.added
                onClicked: content.cancel()
            }
        }
    }
    ConfirmationContent {
        id: done
        anchors.verticalCenter: parent.verticalCenter
        text: "已添加热词"
        opacity: content.added ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: Motion.buttonTap; easing.type: Easing.InOutQuad } }
    }
}
