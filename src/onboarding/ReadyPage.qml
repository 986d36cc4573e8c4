import QtQuick
import Parlino.Onboarding

// The last page: the mascot, a word of welcome, and the button that ends the guide.
Item {
    id: page
    objectName: "readyPage"
    signal completed()

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        // In the middle of the room above the button.
        y: (finish.y - height) / 2
        width: parent.width

        MascotLoopView {
            objectName: "mascot"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 130
            height: 130
        }
        Item { width: 1; height: 22 }
        ObText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "一切就绪"
            size: 32
            font.weight: Font.Black
        }
        Item { width: 1; height: 13 }
        ObText {
            x: Theme.pagePadding
            width: parent.width - 2 * Theme.pagePadding
            horizontalAlignment: Text.AlignHCenter
            text: "恭喜！小柚塔维已经准备好为您打字了，\n现在就开始吧。"
            size: 13
            font.weight: Font.Medium
            color: Theme.obSecondary
            lineHeight: 1.25
        }
    }

    ObButton {
        id: finish
        objectName: "finishButton"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 13
        x: Theme.pagePadding
        width: parent.width - 2 * Theme.pagePadding
        title: "进入塔维"
        onClicked: page.completed()
    }
}
