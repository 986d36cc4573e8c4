import QtQuick
import QtQuick.Controls
import Parlino.Onboarding

// The usage guide: how the hot key is used, a typed demonstration, and a
// result box that a real dictation types into.
Item {
    id: page
    objectName: "usagePage"
    property hotKeyDisplay hotKey
    readonly property bool isModifier: hotKey.side !== ""
    readonly property string demoText: "轻按一下开始记录，说完再轻按一下结束。你会发现，打字其实可以这么轻松。"
    property int typed: 0
    readonly property bool isTyping: typed <= demoText.length && typing.running
    signal advance()

    Column {
        id: heading
        y: 29
        x: Theme.pagePadding
        width: parent.width - 2 * Theme.pagePadding
        spacing: 13
        ObText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "试着说点什么"
            size: 29
            font.weight: Font.Bold
        }
        Column {
            objectName: "instruction"
            anchors.horizontalCenter: parent.horizontalCenter
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                ObText {
                    text: page.isModifier ? "轻按" + page.hotKey.side + " " : "按下 "
                    size: 13
                    font.weight: Font.Medium
                    color: Theme.obSecondary
                }
                ObText {
                    text: page.hotKey.name
                    size: 13
                    font.weight: Font.Bold
                }
                ObText {
                    text: page.isModifier ? "键开始说话，" : " 开始说话，"
                    size: 13
                    font.weight: Font.Medium
                    color: Theme.obSecondary
                }
            }
            ObText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: page.isModifier ? "说完再次轻按即可结束。" : "说完再次按下即可结束。"
                size: 13
                font.weight: Font.Medium
                color: Theme.obSecondary
            }
        }
    }

    Rectangle {
        id: card
        anchors.top: heading.bottom
        anchors.topMargin: 22
        x: Theme.pagePadding
        width: parent.width - 2 * Theme.pagePadding
        height: cardContent.implicitHeight + 44
        radius: 22
        color: Theme.obInputBg
        border.width: 1
        border.color: Theme.boxBorder

        Column {
            id: cardContent
            x: 22
            y: 22
            width: parent.width - 44
            spacing: 11
            ObText {
                text: "识别结果"
                size: 9
                font.weight: Font.Black
                color: Theme.obSecondary
            }
            Item {
                width: parent.width
                height: Math.min(Math.max(result.implicitHeight, 80), 120)
                ScrollView {
                    anchors.fill: parent
                    padding: 0
                    ScrollBar.vertical.policy: ScrollBar.AlwaysOff
                    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                    TextArea {
                        id: result
                        objectName: "resultBox"
                        padding: 0
                        leftPadding: 0
                        rightPadding: 0
                        background: null
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        selectByMouse: true
                        font.family: Theme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.Bold
                        color: Theme.obText
                        cursorDelegate: Item {}
                        Accessible.name: "识别结果"
                        Accessible.description: "听写的文字会输入到这里"
                    }
                }
                // The demonstration, until something real is in the box.
                Row {
                    objectName: "demonstration"
                    width: parent.width
                    visible: result.text === ""
                    ObText {
                        width: Math.min(implicitWidth, parent.width - 4)
                        text: page.demoText.slice(0, page.typed)
                        size: 15
                        font.weight: Font.Bold
                        color: Theme.obTertiary
                        lineHeight: 1.2
                    }
                    Rectangle {
                        visible: page.isTyping
                        width: 2
                        height: 19
                        color: Theme.obTertiary
                    }
                }
            }
        }
    }

    ObButton {
        objectName: "continueButton"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 13
        x: Theme.pagePadding
        width: parent.width - 2 * Theme.pagePadding
        title: "我明白了"
        onClicked: page.advance()
    }

    Timer {
        id: typing
        interval: Motion.typingStep
        repeat: true
        running: true
        onTriggered: {
            if (page.typed >= page.demoText.length) {
                stop()
                return
            }
            page.typed += 1
        }
    }

    // The box takes the keyboard focus, so that a dictation lands in it.
    StackView.onActivated: result.forceActiveFocus()
    Component.onCompleted: result.forceActiveFocus()
}
