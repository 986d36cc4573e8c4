pragma ComponentBehavior: Bound
import QtQuick
import Parlino.MainWindow

// Characters per day as columns; today's column is highlighted.
Card {
    id: chart
    property var days: []        // the view model's homeChartDay list
    property real maxChars: 1
    radius: 32
    padding: 24

    Item {
        id: area
        width: parent.width
        implicitHeight: 200

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            spacing: 12
            Repeater {
                model: chart.days
                Column {
                    id: day
                    required property homeChartDay modelData
                    objectName: "dayColumn"
                    anchors.bottom: parent.bottom
                    spacing: 8
                    Rectangle {
                        objectName: "bar"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 32
                        height: chart.maxChars > 0 ? Math.max(4, day.modelData.chars / chart.maxChars * (area.height - 28)) : 4
                        radius: 4
                        color: day.modelData.today ? Theme.mwPrimary : Theme.mwBgContent
                    }
                    TextLabel {
                        objectName: "dayLabel"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(implicitWidth, 56)
                        height: 20
                        verticalAlignment: Text.AlignVCenter
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        text: day.modelData.label
                        size: 12
                        font.weight: day.modelData.today ? Font.Bold : Font.Medium
                        color: day.modelData.today ? Theme.mwPrimary : Theme.mwSecondary
                    }
                }
            }
        }
    }
}
