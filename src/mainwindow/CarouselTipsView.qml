pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Parlino.MainWindow
import Parlino.Controls

// The card of usage tips at the bottom of the sidebar, one tip at a time,
// with page dots and arrows; it moves on by itself every 5 s. It holds one
// tip: the hot key that starts and ends a dictation.
Rectangle {
    id: card
    property string hotKeyName
    property int currentIndex: 0
    readonly property int tipCount: 1

    function escaped(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;")
    }
    function step(delta) {
        currentIndex = (currentIndex + tipCount + delta) % tipCount
    }

    implicitHeight: column.implicitHeight + 32
    radius: 16
    color: Theme.mwBgContent
    border.color: Theme.mwCardBorder
    border.width: 1
    SoftShadow { radius: 16; blur: 4; offsetY: 2; strength: 0.03 }

    // Only while there is another tip to show and the window is on the screen.
    Timer {
        interval: Motion.tipAdvance
        repeat: true
        running: card.tipCount > 1 && card.visible && Window.visibility !== Window.Hidden
                 && Window.visibility !== Window.Minimized
        onTriggered: card.step(1)
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        Item {
            Layout.fillWidth: true
            Layout.minimumHeight: 60
            implicitHeight: Math.max(60, tip.implicitHeight)
            clip: true
            Behavior on opacity { NumberAnimation { duration: Motion.tipChange; easing.type: Easing.InOutQuad } }

            ColumnLayout {
                id: tip
                width: parent.width
                spacing: 6
                TextLabel {
                    text: "快捷键提示"
                    size: 12
                    font.weight: Font.Bold
                }
                TextLabel {
                    objectName: "hotKeyTip"
                    Layout.fillWidth: true
                    // One run of text with the key in bold. The key's name is
                    // made by our own key table; it is escaped all the same.
                    textFormat: Text.StyledText
                    text: "按一下 <b><font color=\"" + Theme.mwPrimary + "\">" + card.escaped(card.hotKeyName)
                          + "</font></b> 开始录音，再次轻按结束录音。"
                    size: 11
                    lineHeight: 14
                    lineHeightMode: Text.FixedHeight
                    color: Theme.mwSecondary
                    wrapMode: Text.Wrap
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Row {
                spacing: 4
                Repeater {
                    model: card.tipCount
                    Rectangle {
                        required property int index
                        width: index === card.currentIndex ? 16 : 4
                        height: 4
                        radius: 2
                        color: index === card.currentIndex ? Theme.mwPrimary : Theme.mwSidebarBdr
                        Behavior on width { NumberAnimation { duration: Motion.tipChange; easing.type: Easing.InOutQuad } }
                    }
                }
            }
            Item { Layout.fillWidth: true }
            Row {
                spacing: 4
                Repeater {
                    model: [{ symbol: "chevron.left", delta: -1 }, { symbol: "chevron.right", delta: 1 }]
                    Rectangle {
                        id: arrow
                        required property var modelData
                        objectName: "tipArrow"
                        width: 20
                        height: 20
                        radius: 10
                        color: Theme.mwCardBg
                        border.color: Theme.mwCardBorder
                        border.width: 1
                        Symbol {
                            anchors.centerIn: parent
                            name: arrow.modelData.symbol
                            size: 9
                            weight: 3
                            color: Theme.mwSecondary
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: card.step(arrow.modelData.delta)
                            Accessible.role: Accessible.Button
                            Accessible.name: arrow.modelData.delta < 0 ? "上一条提示" : "下一条提示"
                            Accessible.onPressAction: card.step(arrow.modelData.delta)
                        }
                    }
                }
            }
        }
    }
}
