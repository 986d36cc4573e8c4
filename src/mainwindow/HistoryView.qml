import QtQuick
import QtQuick.Controls
import Parlino.MainWindow
import Parlino.Controls

// The history page: every dictation newest first, with a count, a search over
// texts and failure messages, and clear-all after a confirmation. The list
// builds only the cards on screen and recycles them while scrolling.
Rectangle {
    id: page
    required property HistoryViewModel viewModel
    color: Theme.mwBgContent

    Column {
        objectName: "emptyState"
        visible: page.viewModel.totalCount === 0
        anchors.centerIn: parent
        width: parent.width - 64
        spacing: 14
        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "clock.badge.questionmark"
            size: 52
            weight: 1.1
            color: Theme.alpha(Theme.mwSecondary, 0.4)
        }
        TextLabel {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "暂无历史记录"
            size: 15
            font.weight: Font.Medium
        }
        TextLabel {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "按右 Alt 键开始你的第一次语音输入"
            size: 12
            color: Theme.mwSecondary
        }
    }

    ListView {
        id: list
        objectName: "historyList"
        visible: page.viewModel.totalCount > 0
        anchors.fill: parent
        model: page.viewModel.records
        spacing: 12
        // No card is ever current: a current card would take the keyboard
        // focus from the search field each time the filter changes the list.
        currentIndex: -1
        keyNavigationEnabled: false
        reuseItems: true
        cacheBuffer: 600
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn; visible: list.contentHeight > list.height }

        // Qt 6.4 cannot create the header or footer of a view in a file with
        // "pragma ComponentBehavior: Bound", so the header, footer and
        // delegate reach the page's ids through their context, which qmllint
        // cannot follow.
        // qmllint disable unqualified
        header: Column {
            x: 32
            width: list.width - 64
            Item { width: 1; height: 48 }
            Item {
                width: parent.width
                height: titleColumn.implicitHeight
                Column {
                    id: titleColumn
                    anchors.left: parent.left
                    anchors.right: clearButton.left
                    anchors.rightMargin: 16
                    spacing: 6
                    TextLabel {
                        width: parent.width
                        text: "历史记录"
                        size: 36
                        font.weight: Font.Bold
                        font.letterSpacing: -0.72
                        elide: Text.ElideRight
                    }
                    Row {
                        spacing: 4
                        TextLabel { text: "共"; size: 15; color: Theme.mwSecondary }
                        TextLabel {
                            objectName: "recordCount"
                            text: page.viewModel.totalCount
                            size: 15
                            font.weight: Font.Bold
                        }
                        TextLabel { text: "条语音输入记录"; size: 15; color: Theme.mwSecondary }
                    }
                }
                Rectangle {
                    id: clearButton
                    objectName: "clearAllButton"
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    implicitWidth: clearText.implicitWidth + 32
                    implicitHeight: clearText.implicitHeight + 16
                    radius: height / 2
                    color: Theme.mwCardBg
                    border.width: 1
                    border.color: Theme.mwCardBorder
                    TextLabel {
                        id: clearText
                        anchors.centerIn: parent
                        text: "全部清空"
                        size: 14
                        font.weight: Font.DemiBold
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: clearAlert.open()
                        Accessible.role: Accessible.Button
                        Accessible.name: "全部清空"
                        Accessible.onPressAction: clearAlert.open()
                    }
                }
            }
            Item { width: 1; height: 24 }
            Rectangle {
                width: parent.width
                height: search.implicitHeight + 28
                radius: height / 2
                color: Theme.mwCardBg
                border.width: 1
                border.color: Theme.mwCardBorder
                Symbol {
                    id: glass
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    name: "magnifyingglass"
                    size: 17
                    color: Theme.mwSecondary
                }
                TextInput {
                    id: search
                    objectName: "searchField"
                    anchors.left: glass.right
                    anchors.leftMargin: 12
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
                    color: Theme.mwPrimary
                    selectByMouse: true
                    clip: true
                    maximumLength: 200
                    text: page.viewModel.searchQuery
                    onTextEdited: page.viewModel.searchQuery = text
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "搜索历史记录"
                    TextLabel {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: search.text.length === 0 && search.preeditText.length === 0
                        text: "搜索历史记录..."
                        size: 15
                        color: Theme.mwSecondary
                    }
                }
            }
            Item { width: 1; height: 24 }
        }

        delegate: Item {
            id: row
            required property string recordId
            required property string text
            required property string status
            required property string audioFilePath
            required property string dateLabel
            required property string timeLabel
            required property string durationLabel
            required property bool retrying
            required property bool retryFailed
            required property int index
            width: list.width
            height: card.height
            ListView.onReused: card.appeared = true

            HistoryCard {
                id: card
                x: 32
                width: parent.width - 64
                height: implicitHeight
                index: row.index
                dateLabel: row.dateLabel
                timeLabel: row.timeLabel
                durationLabel: row.durationLabel
                text: row.text
                status: row.status
                hasAudio: row.audioFilePath.length > 0
                playing: page.viewModel.playingId === row.recordId
                copied: page.viewModel.copiedId === row.recordId
                retrying: row.retrying
                retryFailed: row.retryFailed
                onPlayRequested: page.viewModel.togglePlayback(row.recordId)
                onCopyRequested: page.viewModel.copy(row.recordId)
                onRetryRequested: page.viewModel.retry(row.recordId)
                onDeleteRequested: page.viewModel.deleteRecord(row.recordId)
            }
        }

        footer: Item {
            width: list.width
            height: list.count === 0 ? noMatch.implicitHeight + 120 : 36
            Column {
                id: noMatch
                objectName: "searchEmptyState"
                visible: list.count === 0
                y: 60
                width: parent.width
                spacing: 12
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 80
                    height: 80
                    radius: 40
                    color: Theme.mwBgContent
                    border.width: 1
                    border.color: Theme.mwCardBorder
                    Symbol {
                        anchors.centerIn: parent
                        name: "magnifyingglass"
                        size: 28
                        weight: 1.4
                        color: Theme.mwSecondary
                    }
                }
                TextLabel {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "未找到相关记录"
                    size: 15
                    font.weight: Font.Medium
                    color: Theme.mwSecondary
                }
            }
        }
        // qmllint enable unqualified
    }

    AlertDialog {
        id: clearAlert
        objectName: "clearAlert"
        title: "确认清空"
        message: "将删除所有历史记录，此操作不可撤销。"
        actionText: "清空全部"
        cancelText: "取消"
        destructive: true
        onAccepted: page.viewModel.clearAll()
    }
}
