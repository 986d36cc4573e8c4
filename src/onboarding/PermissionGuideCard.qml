import QtQuick
import Parlino.Controls
import Parlino.Onboarding

// A missing permission's row, opened: what it is for, what to do, and a
// drawing of where its switch is.
Rectangle {
    id: card
    property string icon
    property string title
    property string desc
    property bool optional: false
    property string hint
    property string sectionTitle
    // Where a switch can grant it; otherwise the hint alone says what to do.
    property bool showIllustration: true
    signal tapped()

    implicitHeight: column.implicitHeight + (showIllustration ? 14 : 0)
    radius: 19
    color: Theme.obBg
    border.color: Theme.rowBorder
    border.width: 1
    Accessible.role: Accessible.Button
    Accessible.name: title + "：未开启"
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
        SettingsIllustration {
            visible: card.showIllustration
            x: 12
            width: parent.width - 24
            sectionTitle: card.sectionTitle
            hintText: "打开开关即可"
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: card.tapped()
    }
}
