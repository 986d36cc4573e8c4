import QtQuick
import QtQuick.Layouts
import Parlino.MainWindow
import Parlino.Controls

// One dictation of the history: day, time and length; the text with play and
// copy buttons, or for a failed one a badge and the re-recognition button;
// a delete button. Everything it shows comes from its properties, so a
// recycled card shows another record at once.
Rectangle {
    id: card
    property string dateLabel
    property string timeLabel
    property string durationLabel
    property string text
    property string status
    property bool hasAudio: false
    property bool playing: false
    property bool copied: false
    property bool retrying: false
    property bool retryFailed: false
    property int index: 0
    signal playRequested()
    signal copyRequested()
    signal retryRequested()
    signal deleteRequested()

    readonly property bool failed: status === "error"
    readonly property bool succeeded: status === "success"
    property bool hovered: hover.hovered
    property bool appeared: false
    // Fades in staggered by position: at once for the first card, 0.6 s from the 21st on.
    readonly property int appearDelay: Math.min(index, 20) * 30

    implicitHeight: body.implicitHeight + 40
    radius: 16
    color: hovered ? Theme.mwCardHover : Theme.mwCardBg
    border.width: 1
    border.color: hovered ? Theme.mwSidebarBdr : Theme.mwCardBorder
    opacity: appeared ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
    Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }

    Timer {
        interval: card.appearDelay
        running: !card.appeared
        onTriggered: card.appeared = true
    }
    HoverHandler { id: hover }

    ColumnLayout {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 20
        spacing: card.failed ? 0 : 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 0
            Row {
                spacing: 6
                TextLabel {
                    objectName: "dateLabel"
                    anchors.baseline: time.baseline
                    text: card.dateLabel
                    size: 15
                    font.weight: Font.Bold
                }
                TextLabel {
                    id: time
                    objectName: "timeLabel"
                    text: card.timeLabel
                    size: 13
                    color: Theme.mwSecondary
                }
            }
            Rectangle {
                visible: card.succeeded
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                implicitWidth: 1
                implicitHeight: 16
                color: Theme.mwCardBorder
            }
            IconButton {
                objectName: "playButton"
                visible: card.succeeded
                enabled: card.hasAudio
                symbol: card.playing ? "stop.fill" : "speaker.wave.2"
                accessibleName: card.playing ? "停止播放" : "播放录音"
                ink: card.hasAudio ? Theme.mwSecondary : Theme.alpha(Theme.mwSecondary, 0.3)
                onClicked: card.playRequested()
            }
            Item { visible: card.succeeded; implicitWidth: 8 }
            Item {
                objectName: "copyButton"
                visible: card.succeeded
                implicitWidth: card.copied ? copiedText.implicitWidth : 22
                implicitHeight: 22
                TextLabel {
                    id: copiedText
                    objectName: "copiedText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "已复制到剪贴板"
                    size: 12
                    font.weight: Font.Medium
                    opacity: card.copied ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 200 } }
                }
                Symbol {
                    anchors.centerIn: parent
                    name: "square.on.square"
                    size: 15
                    color: copyArea.containsMouse ? Theme.mwPrimary : Theme.mwSecondary
                    opacity: card.copied ? 0 : 1
                    Behavior on opacity { NumberAnimation { duration: 200 } }
                }
                MouseArea {
                    id: copyArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: card.copyRequested()
                    Accessible.role: Accessible.Button
                    Accessible.name: "复制"
                    Accessible.onPressAction: card.copyRequested()
                }
            }
            Item { visible: card.failed; implicitWidth: 12 }
            Row {
                objectName: "retryingIndicator"
                visible: card.failed && card.retrying
                spacing: 6
                Spinner { anchors.verticalCenter: parent.verticalCenter; size: 12; running: parent.visible }
                TextLabel {
                    text: "识别中…"
                    size: 12
                    font.weight: Font.Medium
                    color: Theme.mwSecondary
                }
            }
            Rectangle {
                objectName: "failureBadge"
                visible: card.failed && !card.retrying
                implicitWidth: badge.implicitWidth + 20
                implicitHeight: badge.implicitHeight + 6
                radius: height / 2
                color: Theme.alpha(Theme.red, 0.1)
                TextLabel {
                    id: badge
                    anchors.centerIn: parent
                    text: card.retryFailed ? "重试失败" : "识别失败"
                    size: 12
                    font.weight: Font.Bold
                    color: Theme.red
                }
            }
            Item { visible: card.failed; implicitWidth: 8 }
            Rectangle {
                id: retryButton
                objectName: "retryButton"
                visible: card.failed
                enabled: !card.retrying && card.hasAudio
                implicitWidth: retryText.implicitWidth + 20
                implicitHeight: retryText.implicitHeight + 6
                radius: height / 2
                color: Theme.mwBgContent
                border.width: 1
                border.color: Theme.mwCardBorder
                TextLabel {
                    id: retryText
                    anchors.centerIn: parent
                    text: card.retryFailed ? "再试一次" : "重新识别"
                    size: 12
                    font.weight: Font.Medium
                    color: retryButton.enabled ? Theme.mwSecondary : Theme.alpha(Theme.mwSecondary, 0.4)
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: retryButton.enabled
                    cursorShape: Qt.PointingHandCursor
                    onClicked: card.retryRequested()
                    Accessible.role: Accessible.Button
                    Accessible.name: card.retryFailed ? "再试一次" : "重新识别"
                    Accessible.onPressAction: if (enabled) card.retryRequested()
                }
            }
            Item { Layout.fillWidth: true }
            TextLabel {
                objectName: "durationLabel"
                visible: card.durationLabel.length > 0
                text: card.durationLabel
                size: 13
                font.weight: Font.Medium
                color: Theme.mwSecondary
            }
            IconButton {
                objectName: "deleteButton"
                Layout.leftMargin: 12
                symbol: "trash"
                accessibleName: "删除"
                ink: Theme.mwSecondary
                onClicked: card.deleteRequested()
            }
        }
        TextLabel {
            objectName: "recordText"
            visible: !card.failed
            Layout.fillWidth: true
            text: card.text
            size: 15
            lineHeight: 1.15
            wrapMode: Text.Wrap
        }
    }

    component IconButton: Item {
        id: button
        property string symbol
        property string accessibleName
        property color ink
        signal clicked()
        implicitWidth: 22
        implicitHeight: 22
        Symbol {
            anchors.centerIn: parent
            name: button.symbol
            size: 15
            color: button.ink
        }
        MouseArea {
            anchors.fill: parent
            enabled: button.enabled
            cursorShape: Qt.PointingHandCursor
            onClicked: button.clicked()
            Accessible.role: Accessible.Button
            Accessible.name: button.accessibleName
            Accessible.onPressAction: if (enabled) button.clicked()
        }
    }
}
