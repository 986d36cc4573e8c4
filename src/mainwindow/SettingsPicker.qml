import QtQuick
import Parlino.MainWindow
import Parlino.Controls

// A menu picker of a settings row: the chosen option's label and a chevron;
// a click lists the options. A value that matches no option shows none.
Rectangle {
    id: picker
    property var options: []        // pickerOption list: label, value
    property var value
    // What it chooses, for a screen reader (the row's label); the chosen option is its value.
    property string accessibleName
    signal picked(var value)
    readonly property var current: {
        for (const option of options)
            if (option.value === value)
                return option
        return null
    }
    implicitHeight: label.implicitHeight + 12
    radius: 8
    color: Theme.mwBgContent
    border.color: Theme.mwCardBorder
    border.width: 1

    TextLabel {
        id: label
        anchors.left: parent.left
        anchors.right: chevron.left
        anchors.leftMargin: 12
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: picker.current ? picker.current.label : ""
        size: 14
        font.weight: Font.Medium
        elide: Text.ElideRight
    }
    Symbol {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron.up.chevron.down"
        size: 11
        color: Theme.mwSecondary
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: list.open()
        Accessible.role: Accessible.ComboBox
        Accessible.name: picker.accessibleName
        Accessible.description: picker.current ? picker.current.label : ""
        Accessible.onPressAction: list.open()
    }
    ChoiceMenu {
        id: list
        objectName: "pickerMenu"
        entries: picker.options.map(option => ({ kind: "item", id: String(option.value), name: option.label,
                                                 enabled: true, checked: option.value === picker.value }))
        onChosen: id => {
            for (const option of picker.options)
                if (String(option.value) === id)
                    picker.picked(option.value)
        }
    }
}
