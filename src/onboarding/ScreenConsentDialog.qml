import QtQuick
import Parlino.Onboarding

// Our own question for the screen permission: this desktop has none, so
// reading the screen waits for the user's yes here.
Rectangle {
    id: dialog
    signal answered(bool granted)

    color: Theme.alpha(Theme.obText, 0.35)
    MouseArea { anchors.fill: parent } // nothing behind it reacts

    Rectangle {
        objectName: "consentPanel"
        anchors.centerIn: parent
        width: parent.width - 2 * 30
        height: panel.implicitHeight + 44
        radius: 22
        color: Theme.obBg

        Column {
            id: panel
            x: 22
            y: 22
            width: parent.width - 44
            spacing: 13
            ObText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "允许塔维读取屏幕内容？"
                size: 17
                font.weight: Font.Bold
            }
            ObText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "开启后，每次听写时塔维会截取屏幕并识别其中的文字，随语音一起发给识别服务，帮助模型理解当前上下文。可随时在设置中关闭。"
                size: 12
                font.weight: Font.DemiBold
                color: Theme.obSecondary
                lineHeight: 1.25
            }
            ObButton {
                objectName: "allowScreen"
                width: parent.width
                title: "允许"
                onClicked: dialog.answered(true)
            }
            ObButton {
                objectName: "denyScreen"
                width: parent.width
                title: "暂不允许"
                quiet: true
                onClicked: dialog.answered(false)
            }
        }
    }
}
