import QtQuick
import Parlino.Controls
import Parlino.Onboarding

// The hot-key test: the stored key in a pill and on a drawn keyboard, lit
// while the user presses it.
Item {
    id: page
    objectName: "shortcutPage"
    required property HotKeyTestViewModel model
    signal advance()
    signal switchKey()

    Column {
        id: heading
        y: 29
        x: 32
        width: parent.width - 64
        spacing: 13
        ObText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "测试快捷键"
            size: 29
            font.weight: Font.Bold
        }
        Column {
            width: parent.width
            spacing: 5
            ObText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "尝试轻按"
                size: 14
                font.weight: Font.DemiBold
                color: Theme.obSecondary
            }
            HotKeyPill {
                anchors.horizontalCenter: parent.horizontalCenter
                side: page.model.side
                name: page.model.name
            }
            ObText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "我们将以此作为你的录音启动键"
                size: 14
                font.weight: Font.DemiBold
                color: Theme.obSecondary
            }
        }
    }

    KeyboardLayoutView {
        objectName: "keyboard"
        anchors.horizontalCenter: parent.horizontalCenter
        y: heading.y + heading.height + (controls.y - heading.y - heading.height - height) / 2
        scale: 0.9
        isPressed: page.model.isPressed
        targetCode: page.model.targetCode
        targetName: page.model.targetName
    }

    Column {
        id: controls
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 13
        x: Theme.pagePadding
        width: parent.width - 2 * Theme.pagePadding
        spacing: 11
        ObButton {
            objectName: "continueButton"
            width: parent.width
            title: "按键正常，继续"
            onClicked: page.advance()
        }
        Item {
            objectName: "switchKey"
            width: parent.width
            height: link.implicitHeight + 4
            Accessible.role: Accessible.Button
            Accessible.name: "没反应？切换快捷键"
            Accessible.onPressAction: page.switchKey()
            Row {
                id: link
                anchors.centerIn: parent
                spacing: 5
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "gearshape"
                    size: 11
                    weight: 1.6
                    color: Theme.obSecondary
                }
                ObText {
                    text: "没反应？切换快捷键"
                    size: 10
                    font.weight: Font.Bold
                    color: Theme.obSecondary
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: page.switchKey()
            }
        }
    }
}
