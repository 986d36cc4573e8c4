import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parlino.MainWindow
import Parlino.Controls

// The help-and-feedback form: the note, whether the latest recording goes
// along, and the send button with the upload's progress and outcome.
Column {
    id: form
    required property FeedbackFormModel model
    readonly property bool uploading: model.status === "uploading"
    width: parent ? parent.width : implicitWidth
    padding: 24
    spacing: 0

    Rectangle {
        width: form.width - 48
        height: notePanel.implicitHeight + 48
        radius: 16
        color: Theme.mwBgContent
        Column {
            id: notePanel
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 8
            TextLabel {
                text: "需要帮助？"
                size: 15
                font.weight: Font.Bold
            }
            TextLabel {
                width: parent.width
                text: "遇到录音异常或识别不准？请描述您的问题，我们将尽快为您解决。"
                size: 14
                color: Theme.mwSecondary
                wrapMode: Text.Wrap
            }
            Rectangle {
                width: parent.width
                height: 116
                radius: 12
                color: Theme.mwCardBg
                border.color: Theme.mwCardBorder
                border.width: 1
                // Scrolls only a note longer than the box: until then the
                // wheel over the box scrolls the page.
                Flickable {
                    anchors.fill: parent
                    anchors.margins: 8
                    clip: true
                    interactive: contentHeight > height
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                    TextArea.flickable: TextArea {
                        id: note
                        objectName: "feedbackNote"
                        text: form.model.note
                        onTextChanged: if (text !== form.model.note) form.model.note = text
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                        color: Theme.mwPrimary
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        Accessible.role: Accessible.EditableText
                        Accessible.name: "反馈内容"
                        selectByMouse: true
                        background: null
                        padding: 5
                        leftPadding: 5
                    }
                }
                TextLabel {
                    objectName: "feedbackPlaceholder"
                    x: 13
                    y: 16
                    width: parent.width - 26
                    visible: form.model.note.length === 0
                    text: "请详细描述您遇到的问题或改进建议..."
                    size: 14
                    color: Theme.alpha(Theme.mwSecondary, 0.6)
                    elide: Text.ElideRight
                }
            }
        }
    }
    Item { width: 1; height: 16 }
    Item {
        objectName: "includeRecording"
        width: checkRow.implicitWidth
        height: checkRow.implicitHeight
        Row {
            id: checkRow
            spacing: 12
            Rectangle {
                width: 22
                height: 22
                radius: 11
                anchors.verticalCenter: parent.verticalCenter
                color: form.model.includeRecording ? Theme.mwPrimary : "transparent"
                border.width: 1.5
                border.color: form.model.includeRecording ? Theme.mwPrimary : Theme.mwCardBorder
                Symbol {
                    anchors.centerIn: parent
                    visible: form.model.includeRecording
                    name: "checkmark"
                    size: 13
                    weight: 2.8
                    color: "white"
                }
            }
            TextLabel {
                anchors.verticalCenter: parent.verticalCenter
                text: "附带最近一次故障录音文件"
                size: 14
            }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: form.model.includeRecording = !form.model.includeRecording
            Accessible.role: Accessible.CheckBox
            Accessible.name: "附带最近一次故障录音文件"
            Accessible.checkable: true
            Accessible.checked: form.model.includeRecording
            Accessible.onToggleAction: form.model.includeRecording = !form.model.includeRecording
            Accessible.onPressAction: form.model.includeRecording = !form.model.includeRecording
        }
    }
    Item { width: 1; height: 20 }
    RowLayout {
        width: form.width - 48
        spacing: 12
        TextLabel {
            id: status
            objectName: "feedbackStatus"
            Layout.fillWidth: true
            visible: form.model.status === "success" || form.model.status === "error"
            text: form.model.status === "success" ? "感谢您的反馈，我们会尽快处理"
                                                                  : "发送失败：" + form.model.errorMessage
            size: form.model.status === "success" ? 13 : 12
            font.weight: form.model.status === "success" ? Font.Medium : Font.Normal
            color: form.model.status === "success" ? Theme.mwPrimary : Theme.red
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Item { Layout.fillWidth: true; visible: !status.visible }
        Rectangle {
            objectName: "feedbackSend"
            implicitWidth: sendRow.implicitWidth + 64
            implicitHeight: sendRow.implicitHeight + 28
            radius: 16
            color: Theme.mwPrimary
            Row {
                id: sendRow
                anchors.centerIn: parent
                spacing: 6
                Spinner {
                    visible: form.uploading
                    running: visible
                    anchors.verticalCenter: parent.verticalCenter
                    size: 14
                    color: Theme.mwNavActiveFg
                }
                TextLabel {
                    anchors.verticalCenter: parent.verticalCenter
                    text: form.uploading ? "正在发送…" : "发送反馈"
                    size: 14
                    font.weight: Font.Bold
                    color: Theme.mwNavActiveFg
                }
            }
            MouseArea {
                anchors.fill: parent
                enabled: !form.uploading
                cursorShape: Qt.PointingHandCursor
                onClicked: form.model.submitFeedback()
                Accessible.role: Accessible.Button
                Accessible.name: form.uploading ? "正在发送…" : "发送反馈"
                Accessible.onPressAction: if (enabled) form.model.submitFeedback()
            }
        }
    }
}
