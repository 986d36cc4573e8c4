import QtQuick
import Parlino.MainWindow
import Parlino.Controls

// The AI application's pull-down: the chosen application's icon and name;
// a click lists native applications, web pages and other running ones,
// asked for again at every opening.
Rectangle {
    id: button
    required property AskAISettingsModel model
    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 12
    radius: 8
    color: Theme.mwBgContent
    border.color: Theme.mwCardBorder
    border.width: 1

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
        Image {
            objectName: "selectedAIIcon"
            visible: button.model.currentSelectedAIIcon.length > 0
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            sourceSize.width: 40
            sourceSize.height: 40
            smooth: true
            source: button.model.currentSelectedAIIcon
        }
        TextLabel {
            objectName: "selectedAIName"
            anchors.verticalCenter: parent.verticalCenter
            text: button.model.selectedAIAppName
            size: 14
            font.weight: Font.Medium
            elide: Text.ElideRight
            width: Math.min(implicitWidth, 220)
        }
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.up.chevron.down"
            size: 11
            color: Theme.mwSecondary
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            button.model.refresh()
            menu.open()
        }
        Accessible.role: Accessible.ComboBox
        Accessible.name: "AI 应用"
        Accessible.description: button.model.selectedAIAppName
        Accessible.onPressAction: {
            button.model.refresh()
            menu.open()
        }
    }
    ChoiceMenu {
        id: menu
        objectName: "askAIAppMenu"
        x: button.width - width
        entries: button.model.appMenu
        onChosen: id => button.model.choose(id)
    }
}
