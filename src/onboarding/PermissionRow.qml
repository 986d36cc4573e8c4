import QtQuick
import Parlino.Controls
import Parlino.Onboarding

// One permission: its symbol, title and purpose, and a check mark once granted.
// A missing one may carry a line on what to do.
Rectangle {
    id: row
    property string icon
    property string title
    property string desc
    property bool required: true
    property bool granted: false
    property string hint
    signal tapped()

    implicitHeight: content.implicitHeight + 28
    radius: 19
    color: granted ? Theme.obInputBg : Theme.obBg
    border.color: Theme.rowBorder
    border.width: 1
    Accessible.role: Accessible.Button
    Accessible.name: title + (granted ? "：已开启" : "：未开启")
    Accessible.onPressAction: row.tapped()

    Row {
        id: content
        x: 16
        width: parent.width - 32
        anchors.verticalCenter: parent.verticalCenter
        spacing: 14

        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            width: 29
            height: 29
            name: row.icon
            size: 20
            color: row.granted ? Theme.obText : Theme.obTertiary
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 29 - 21 - 2 * parent.spacing
            spacing: 3
            Row {
                spacing: 6
                ObText {
                    text: row.title
                    size: 13
                    font.weight: Font.Bold
                    color: row.granted ? Theme.obText : Theme.missingTitle
                }
                OptionalTag {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !row.required
                }
            }
            ObText {
                width: parent.width
                text: row.desc
                size: 10
                font.weight: Font.DemiBold
                color: row.granted ? Theme.obSecondary : Theme.obTertiary
            }
            ObText {
                objectName: "hint"
                width: parent.width
                visible: text !== ""
                text: row.granted ? "" : row.hint
                size: 10
                font.weight: Font.DemiBold
                color: Theme.obSecondary
                lineHeight: 1.2
            }
        }
        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: 21
            height: 21
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: row.granted ? Theme.obBtnBg : "transparent"
                border.width: 1.2
                border.color: row.granted ? Theme.obBtnBg : Theme.obTertiary
            }
            Symbol {
                anchors.centerIn: parent
                visible: row.granted
                name: "checkmark"
                size: 11
                weight: 3
                color: Theme.obBtnFg
            }
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: row.tapped()
    }
}
