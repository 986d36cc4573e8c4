import QtQuick
import QtQuick.Layouts
import Parlino.MainWindow

// One row of a settings card: the label (and a description of at most two
// lines) on the left, the control on the right, and a divider below unless
// noBorder is set.
Item {
    id: row
    property string label
    property string description
    property bool noBorder: false
    default property alias control: controlSlot.data
    width: parent ? parent.width : implicitWidth
    implicitHeight: line.implicitHeight + 48 + (noBorder ? 0 : 1)

    RowLayout {
        id: line
        x: 24
        y: 24
        width: row.width - 48
        spacing: 8
        ColumnLayout {
            Layout.fillWidth: true
            Layout.minimumWidth: 120
            spacing: 2
            TextLabel {
                objectName: "rowLabel"
                Layout.fillWidth: true
                text: row.label
                size: 15
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
            }
            TextLabel {
                objectName: "rowDescription"
                Layout.fillWidth: true
                visible: row.description.length > 0
                text: row.description
                size: 13.5
                color: Theme.mwSecondary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
        Item {
            Layout.minimumWidth: 32 - 2 * line.spacing
            Layout.preferredWidth: Layout.minimumWidth
        }
        Item {
            id: controlSlot
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
            Layout.preferredWidth: implicitWidth
            Layout.preferredHeight: implicitHeight
        }
    }
    Rectangle {
        objectName: "rowDivider"
        visible: !row.noBorder
        x: 24
        width: row.width - 48
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.mwCardBorder
    }
}
