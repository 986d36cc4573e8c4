import QtQuick
import QtQuick.Layouts
import Parlino.MainWindow
import Parlino.Controls

// The card over the hot-words page through which a word is added.
Rectangle {
    id: modal
    property string text
    property int maximumLength: 50
    signal edited(string text)
    signal add()
    signal cancel()
    // Escape: closed, the typed text kept for the next opening.
    signal dismissed()

    width: 420
    implicitHeight: column.implicitHeight + 64
    radius: 32
    color: Theme.mwCardBg
    border.width: 1
    border.color: Theme.mwCardBorder
    SoftShadow { radius: 32; blur: 30; offsetY: 8; strength: 0.08 }

    function focusField() { field.forceActiveFocus() }

    Keys.onEscapePressed: modal.dismissed()
    // The card's own surface takes its clicks: they must not reach the
    // dimmer behind it, which would close the card.
    MouseArea { anchors.fill: parent }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 32
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.bottomMargin: 24
            TextLabel { text: "添加热词"; size: 22; font.weight: Font.Bold }
            Item { Layout.fillWidth: true }
            Rectangle {
                objectName: "closeButton"
                implicitWidth: 32
                implicitHeight: 32
                radius: 16
                color: Theme.mwBgContent
                Symbol { anchors.centerIn: parent; name: "xmark"; size: 14; color: Theme.mwSecondary }
                TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: modal.cancel() }
                Accessible.role: Accessible.Button
                Accessible.name: "关闭"
                Accessible.onPressAction: modal.cancel()
            }
        }
        TextLabel {
            Layout.bottomMargin: 8
            text: "词汇"
            size: 13
            font.weight: Font.DemiBold
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.bottomMargin: 24
            implicitHeight: field.implicitHeight + 24
            radius: 12
            color: Theme.mwBgContent
            border.width: 1
            border.color: Theme.mwCardBorder
            // A click in the box beside the text puts the cursor in the field.
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.IBeamCursor
                onPressed: field.forceActiveFocus()
            }
            TextInput {
                id: field
                objectName: "wordField"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.margins: 16
                anchors.verticalCenter: parent.verticalCenter
                font.family: Theme.fontFamily
                font.pixelSize: 15
                color: Theme.mwPrimary
                selectByMouse: true
                clip: true
                text: modal.text
                maximumLength: modal.maximumLength
                onTextEdited: modal.edited(text)
                onAccepted: if (text.length > 0) modal.add()
                Accessible.role: Accessible.EditableText
                Accessible.name: "热词"
                TextLabel {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    elide: Text.ElideRight
                    visible: field.text.length === 0 && field.preeditText.length === 0
                    text: "输入词汇（逗号或顿号分隔可批量添加）"
                    size: 15
                    color: Theme.mwSecondary
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Rectangle {
                objectName: "cancelButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                implicitHeight: cancelText.implicitHeight + 24
                radius: height / 2
                color: Theme.mwCardBg
                border.width: 1
                border.color: Theme.mwCardBorder
                TextLabel { id: cancelText; anchors.centerIn: parent; text: "取消"; size: 15; font.weight: Font.DemiBold }
                TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: modal.cancel() }
                Accessible.role: Accessible.Button
                Accessible.name: "取消"
                Accessible.onPressAction: modal.cancel()
            }
            Rectangle {
                id: addButton
                objectName: "addButton"
                Accessible.role: Accessible.Button
                Accessible.name: "添加"
                Accessible.onPressAction: if (enabled) modal.add()
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                enabled: field.text.length > 0
                implicitHeight: addText.implicitHeight + 24
                radius: height / 2
                color: enabled ? Theme.mwPrimary : Theme.alpha(Theme.mwSecondary, 0.4)
                TextLabel {
                    id: addText
                    anchors.centerIn: parent
                    text: "添加"
                    size: 15
                    font.weight: Font.DemiBold
                    color: Theme.mwNavActiveFg
                }
                TapHandler {
                    enabled: addButton.enabled
                    gesturePolicy: TapHandler.ReleaseWithinBounds
                    onTapped: modal.add()
                }
            }
        }
    }
}
