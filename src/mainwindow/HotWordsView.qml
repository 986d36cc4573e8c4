import QtQuick
import QtQuick.Controls
import Parlino.MainWindow
import Parlino.Controls

// The hot-words page: the library as a grid of tiles; a tile is selected by a
// click and removed with its button; words are added through a card laid
// over the page.
Rectangle {
    id: page
    required property HotWordsViewModel viewModel
    color: Theme.mwBgContent

    GridView {
        id: grid
        objectName: "hotWordGrid"
        anchors.fill: parent
        anchors.leftMargin: 32
        anchors.rightMargin: 32 - 12
        model: page.viewModel.words
        readonly property int columns: Math.max(1, Math.floor((width) / (160 + 12)))
        cellWidth: Math.floor(width / columns)
        cellHeight: 56 + 12
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; parent: page; anchors.right: parent.right; anchors.top: parent.top; anchors.bottom: parent.bottom }

        // Qt 6.4 cannot create the header or footer of a view in a file with
        // "pragma ComponentBehavior: Bound", so the header, footer and
        // delegate reach the page's ids through their context, which qmllint
        // cannot follow.
        // qmllint disable unqualified
        header: Column {
            width: grid.width - 12
            Item { width: 1; height: 48 }
            Item {
                width: parent.width
                height: titleColumn.implicitHeight
                Column {
                    id: titleColumn
                    anchors.left: parent.left
                    anchors.right: addButton.left
                    anchors.rightMargin: 16
                    spacing: 8
                    TextLabel {
                        width: parent.width
                        text: "热词库"
                        size: 36
                        font.weight: Font.Bold
                        font.letterSpacing: -0.72
                    }
                    Text {
                        width: parent.width
                        wrapMode: Text.Wrap
                        textFormat: Text.StyledText
                        font.family: Theme.fontFamily
                        font.pixelSize: 15
                        color: Theme.mwSecondary
                        text: "添加您常用的 <b>人名、地名、专业术语</b>，塔维更懂你"
                    }
                }
                Rectangle {
                    id: addButton
                    objectName: "addWordButton"
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    implicitWidth: addRow.implicitWidth + 40
                    implicitHeight: addRow.implicitHeight + 20
                    radius: height / 2
                    color: Theme.yellow
                    Row {
                        id: addRow
                        anchors.centerIn: parent
                        spacing: 6
                        Symbol { anchors.verticalCenter: parent.verticalCenter; name: "plus"; size: 15; weight: 2.6; color: Theme.mwPrimary }
                        TextLabel { text: "添加热词"; size: 14; font.weight: Font.DemiBold }
                    }
                    TapHandler { onTapped: page.viewModel.openAdd() }
                    Accessible.role: Accessible.Button
                    Accessible.name: "添加热词"
                    Accessible.onPressAction: page.viewModel.openAdd()
                }
            }
            TextLabel {
                objectName: "notice"
                visible: text.length > 0
                topPadding: 16
                width: parent.width
                wrapMode: Text.Wrap
                text: page.viewModel.notice
                size: 13
                color: Theme.red
            }
            Item { width: 1; height: 32 }
            Column {
                objectName: "emptyState"
                visible: grid.count === 0
                width: parent.width
                topPadding: 60
                bottomPadding: 60
                spacing: 12
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 80
                    height: 80
                    radius: 40
                    color: Theme.mwBgContent
                    border.width: 1
                    border.color: Theme.mwCardBorder
                    Symbol { anchors.centerIn: parent; name: "sparkles"; size: 28; weight: 1.4; color: Theme.mwSecondary }
                }
                TextLabel {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "暂无热词，点击「添加热词」开始"
                    size: 15
                    font.weight: Font.Medium
                    color: Theme.mwSecondary
                }
            }
        }
        footer: Item { width: 1; height: 36 }

        delegate: Item {
            id: cell
            required property int index
            required property string text
            required property string wrongForm
            width: grid.cellWidth
            height: grid.cellHeight
            HotWordGridCard {
                objectName: "hotWordTile"
                width: parent.width - 12
                height: 56
                text: page.viewModel.tileText(cell.text, cell.wrongForm)
                selected: page.viewModel.selectedIndex === cell.index
                onTapped: page.viewModel.tap(cell.index)
                onRemoveRequested: page.viewModel.remove(cell.index)
            }
        }
        // qmllint enable unqualified
    }

    Rectangle {
        objectName: "dimmer"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.15)
        opacity: page.viewModel.addOpen ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        // Takes every click beside the card, so none reaches a tile under it;
        // once the card closes, fading out, it takes none.
        MouseArea {
            anchors.fill: parent
            enabled: page.viewModel.addOpen
            hoverEnabled: true
            onClicked: page.viewModel.dismiss()
        }
    }
    AddHotWordModal {
        id: modal
        objectName: "addModal"
        anchors.centerIn: parent
        height: implicitHeight
        opacity: page.viewModel.addOpen ? 1 : 0
        scale: page.viewModel.addOpen ? 1 : 0.95
        visible: opacity > 0
        enabled: page.viewModel.addOpen
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        Behavior on scale { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        text: page.viewModel.newWordText
        maximumLength: page.viewModel.maxTextLength
        onEdited: text => page.viewModel.newWordText = text
        onAdd: page.viewModel.add()
        onCancel: page.viewModel.cancel()
        onDismissed: page.viewModel.dismiss()
        Connections {
            target: page.viewModel
            function onAddOpenChanged() { if (page.viewModel.addOpen) modal.focusField() }
        }
    }
}
