import QtQuick
import QtQuick.Layouts
import Parlino.MainWindow

// A page that this version does not offer yet; it says so.
Rectangle {
    id: page
    property string title
    color: Theme.mwBgContent

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        anchors.topMargin: 48
        spacing: 12
        TextLabel {
            Layout.fillWidth: true
            text: page.title
            size: 36
            font.weight: Font.Bold
            font.letterSpacing: -0.72
            elide: Text.ElideRight
        }
        TextLabel {
            objectName: "placeholderNote"
            Layout.fillWidth: true
            text: "这一页还没有做好，会在以后的版本中提供。"
            size: 14
            color: Theme.mwSecondary
            wrapMode: Text.Wrap
        }
    }
}
