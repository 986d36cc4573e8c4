import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parlino.MainWindow

// A modal question over the window: a title, a message and two buttons.
// The cancel button only closes it; the action button runs accepted().
Popup {
    id: alert
    property string title
    property string message
    property string actionText
    property string cancelText
    property bool destructive: false
    signal accepted()
    signal cancelled()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    dim: true
    closePolicy: Popup.CloseOnEscape
    width: 300
    padding: 20
    onClosed: if (!acceptedNow) cancelled()
    property bool acceptedNow: false
    onAboutToShow: acceptedNow = false

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.18) }
    background: Rectangle {
        radius: 14
        color: Theme.mwCardBg
        border.color: Theme.mwCardBorder
        SoftShadow { radius: 14; blur: 18; offsetY: 6; strength: 0.12 }
    }

    contentItem: ColumnLayout {
        spacing: 8
        TextLabel {
            objectName: "alertTitle"
            Layout.fillWidth: true
            text: alert.title
            size: 14
            font.weight: Font.Bold
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        TextLabel {
            objectName: "alertMessage"
            Layout.fillWidth: true
            text: alert.message
            size: 12
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 10
            spacing: 10
            Capsule {
                objectName: "alertCancel"
                Layout.fillWidth: true
                text: alert.cancelText
                onClicked: alert.close()
            }
            Capsule {
                objectName: "alertAction"
                Layout.fillWidth: true
                text: alert.actionText
                kind: alert.destructive ? "destructive" : "primary"
                onClicked: {
                    alert.acceptedNow = true
                    alert.close()
                    alert.accepted()
                }
            }
        }
    }
}
