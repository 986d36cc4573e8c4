import QtQuick
import Parlino.MainWindow

// The control of a hot-key row: the saved key as a chip (a click starts or
// ends the capture) and, while no capture runs, "修改" and, when another
// program holds the key, that; during a capture, why the key last pressed
// cannot be a hot key.
Row {
    id: control
    required property HotKeyRowModel model
    spacing: 12

    TextLabel {
        objectName: "hotKeyRefusal"
        anchors.verticalCenter: parent.verticalCenter
        visible: control.model.refusal !== ""
        width: Math.min(implicitWidth, 240)
        wrapMode: Text.Wrap
        text: control.model.refusal
        size: 12
        color: Theme.red
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }

    // The saved key reaches another program too: said beside it while no capture runs.
    TextLabel {
        objectName: "hotKeyGrabWarning"
        anchors.verticalCenter: parent.verticalCenter
        visible: !control.model.isCapturing && control.model.grabWarning !== ""
        width: Math.min(implicitWidth, 240)
        wrapMode: Text.Wrap
        text: control.model.grabWarning
        size: 12
        color: Theme.red
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Rectangle {
        objectName: "hotKeyChip"
        anchors.verticalCenter: parent.verticalCenter
        width: chipText.implicitWidth + 32
        height: chipText.implicitHeight + 16
        radius: 12
        color: control.model.isCapturing ? Theme.mwPrimary : Theme.mwBgContent
        border.color: control.model.isCapturing ? Theme.mwPrimary : Theme.mwCardBorder
        border.width: 1
        TextLabel {
            id: chipText
            anchors.centerIn: parent
            text: control.model.isCapturing ? "按下快捷键…" : control.model.currentName
            size: 14
            font.weight: Font.Bold
            color: control.model.isCapturing ? Theme.mwNavActiveFg : Theme.mwPrimary
        }
        MouseArea {
            anchors.fill: parent
            onClicked: control.model.toggleCapture()
            Accessible.role: Accessible.Button
            Accessible.name: chipText.text
            Accessible.onPressAction: control.model.toggleCapture()
        }
    }
    TextLabel {
        objectName: "hotKeyChange"
        anchors.verticalCenter: parent.verticalCenter
        visible: !control.model.isCapturing
        text: "修改"
        size: 13
        font.weight: Font.DemiBold
        color: Theme.mwSecondary
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: control.model.startCapture()
            Accessible.role: Accessible.Button
            Accessible.name: "修改"
            Accessible.onPressAction: control.model.startCapture()
        }
    }
}
