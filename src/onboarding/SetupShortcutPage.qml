import QtQuick
import Parlino.Onboarding

// The hot-key set-up: the keys the user presses appear as tiles; the button
// saves them as the dictation hot key. The page has no dots: "返回" goes
// back to the test without saving, even when no key ever arrives.
Item {
    id: page
    objectName: "setupPage"
    required property HotKeySetupViewModel model
    signal back()

    ObText {
        id: backLink
        objectName: "backButton"
        x: Theme.pagePadding
        y: 12
        text: "‹ 返回"
        size: 13
        font.weight: Font.DemiBold
        color: Theme.obSecondary
        Accessible.role: Accessible.Button
        Accessible.name: "返回"
        Accessible.onPressAction: page.back()
        MouseArea {
            anchors.fill: parent
            anchors.margins: -6
            cursorShape: Qt.PointingHandCursor
            onClicked: page.back()
        }
    }

    Column {
        id: heading
        y: 35
        x: Theme.pagePadding
        width: parent.width - 2 * Theme.pagePadding
        spacing: 16
        ObText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "设置快捷键"
            size: 29
            font.weight: Font.Bold
        }
        ObText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "直接在键盘上按下按键，\n有效的组合将实时显示在下方。"
            size: 14
            font.weight: Font.DemiBold
            color: Theme.obSecondary
            lineHeight: 1.2
        }
    }

    Item {
        id: capture
        anchors.top: heading.bottom
        anchors.bottom: warning.top
        width: parent.width

        Row {
            objectName: "capturedKeys"
            anchors.centerIn: parent
            spacing: 11
            // Four modifiers and a key are wider than the page: the row shrinks to fit.
            scale: Math.min(1, (page.width - 2 * 24) / Math.max(implicitWidth, 1))
            visible: page.model.capturedKeys.length > 0
            Repeater {
                model: page.model.capturedKeys
                delegate: Row {
                    id: keyRow
                    required property string modelData
                    required property int index
                    spacing: 11
                    ObText {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: parent.index > 0
                        text: "+"
                        size: 16
                        font.weight: Font.Black
                        color: Theme.obTertiary
                    }
                    Rectangle {
                        id: tile
                        Accessible.role: Accessible.StaticText
                        Accessible.name: keyRow.modelData
                        // Long names (Scroll Lock, Volume Down) widen their tile.
                        width: Math.max(70, Math.min(140, caption.implicitWidth + 16))
                        height: 70
                        radius: 18
                        color: Theme.obBg
                        border.width: 1.2
                        border.color: Theme.rowBorder
                        Component.onCompleted: pop.start()
                        NumberAnimation on scale { id: pop; running: false; from: 0.8; to: 1; duration: Motion.captureSpring; easing.type: Easing.OutBack }
                        Column {
                            anchors.centerIn: parent
                            spacing: 5
                            ObText {
                                id: caption
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: tile.width - 8
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.NoWrap
                                fontSizeMode: Text.HorizontalFit
                                minimumPixelSize: 11
                                text: keyRow.modelData
                                size: 22
                                font.weight: Font.Medium
                            }
                            ObText {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: keyRow.modelData
                                size: 7
                                wrapMode: Text.NoWrap
                                font.weight: Font.Black
                                color: Theme.obTertiary
                            }
                        }
                    }
                }
            }
        }
        Rectangle {
            objectName: "emptyBox"
            anchors.centerIn: parent
            visible: page.model.capturedKeys.length === 0
            width: 90
            height: 90
            radius: 22
            color: Theme.obInputBg
            border.width: 1
            border.color: Theme.boxBorder
        }
    }

    ObText {
        id: warning
        objectName: "warning"
        anchors.bottom: save.top
        anchors.bottomMargin: 13
        x: Theme.pagePadding
        width: parent.width - 2 * Theme.pagePadding
        horizontalAlignment: Text.AlignHCenter
        text: page.model.warning
        size: 12
        font.weight: Font.DemiBold
        color: Theme.obText
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }

    ObButton {
        id: save
        objectName: "saveButton"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 13
        x: Theme.pagePadding
        width: parent.width - 2 * Theme.pagePadding
        title: "确认并测试"
        isEnabled: page.model.canSave
        onClicked: page.model.save()
    }
}
