import QtQuick
import Parlino.MainWindow

// One section of the settings page: its title (and description, when there
// is one) above a card that holds its rows without spacing.
Column {
    id: section
    property string title
    property string description
    default property alias content: rows.data
    width: parent ? parent.width : implicitWidth
    spacing: 16

    Column {
        x: 4
        width: section.width - 8
        spacing: 4
        TextLabel {
            objectName: "sectionTitle"
            width: parent.width
            text: section.title
            size: 20
            font.weight: Font.Bold
            wrapMode: Text.Wrap
        }
        TextLabel {
            objectName: "sectionDescription"
            width: parent.width
            visible: section.description.length > 0
            text: section.description
            size: 14
            color: Theme.mwSecondary
            wrapMode: Text.Wrap
        }
    }
    Rectangle {
        width: section.width
        height: rows.implicitHeight
        radius: 24
        color: Theme.mwCardBg
        border.color: Theme.mwCardBorder
        border.width: 1
        Column {
            id: rows
            width: parent.width
            spacing: 0
        }
    }
}
