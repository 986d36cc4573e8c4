import QtQuick
import Parlino.Controls
import Parlino.Onboarding

// A missing permission's row, opened: what it is for, what to do, and the
// control this desktop really offers for it (the card's child), beside a line
// on what that control does. Without one the hint alone says what helps.
Rectangle {
    id: card
    property string icon
    property string title
    property string desc
    property bool optional: false
    property string hint
    property string actionTitle
    property string actionCaption
    property bool actionFailed: false
    property bool showAction: true
    // The control drawn at the right of the action panel.
    default property alias control: controlSlot.data
    signal tapped()

    implicitHeight: column.implicitHeight + (showAction ? 14 : 0)
    radius: 19
    color: Theme.obBg
    border.color: Theme.rowBorder
    border.width: 1
    Accessible.role: Accessible.Button
    Accessible.name: title + "：未开启"
    Accessible.description: showAction ? actionTitle + "：" + actionCaption : hint
    Accessible.onPressAction: card.tapped()

    Column {
        id: column
        width: parent.width
        Row {
            x: 16
            width: parent.width - 32
            topPadding: 14
            bottomPadding: 12
            spacing: 14
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                width: 29
                height: 29
                name: card.icon
                size: 20
                color: Theme.obText
            }
            Column {
                width: parent.width - 29 - parent.spacing
                spacing: 3
                Row {
                    spacing: 6
                    ObText {
                        text: card.title
                        size: 13
                        font.weight: Font.Bold
                    }
                    OptionalTag {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: card.optional
                    }
                }
                ObText {
                    width: parent.width
                    text: card.desc
                    size: 10
                    font.weight: Font.DemiBold
                    color: Theme.obSecondary
                }
                ObText {
                    objectName: "hint"
                    width: parent.width
                    visible: text !== ""
                    text: card.hint
                    size: 10
                    font.weight: Font.DemiBold
                    color: Theme.obText
                    lineHeight: 1.2
                }
            }
        }
        Rectangle {
            objectName: "actionPanel"
            visible: card.showAction
            x: 12
            width: parent.width - 24
            height: Math.max(actionText.implicitHeight, controlSlot.height) + 20
            radius: 12
            color: Theme.obInputBg
            border.color: Theme.boxBorder
            border.width: 1

            Column {
                id: actionText
                x: 14
                width: controlSlot.x - x - 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                ObText {
                    width: parent.width
                    text: card.actionTitle
                    size: 11
                    font.weight: Font.DemiBold
                }
                ObText {
                    objectName: "actionCaption"
                    width: parent.width
                    text: card.actionCaption
                    size: 9.5
                    color: card.actionFailed ? Theme.obText : Theme.obSecondary
                    font.weight: card.actionFailed ? Font.DemiBold : Font.Normal
                }
            }
            Item {
                id: controlSlot
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                width: childrenRect.width
                height: childrenRect.height
            }
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: card.tapped()
    }
}
