pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Parlino.MainWindow

// The minutes saved today, with bars comparing the time spoken with the
// time typing the same text would take.
Item {
    id: card
    property string savedMins
    property string voiceText
    property string typingText
    property real voiceRatio: 0
    property bool hasTypingTime: true
    implicitHeight: row.implicitHeight + 56

    SoftShadow { radius: 32; blur: 16; offsetY: 4; strength: 0.02 }
    Rectangle {
        id: face
        anchors.fill: parent
        radius: 32
        color: Theme.mwCardBg
        border.color: Theme.mwCardBorder
        border.width: 1
    }
    Item {
        // Content is clipped to the card: a spoken bar longer than its track stops at the edge.
        anchors.fill: parent
        anchors.margins: 1
        clip: true
        RowLayout {
            id: row
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 19
            anchors.rightMargin: 19
            spacing: 0

            ColumnLayout {
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                spacing: 4
                TextLabel {
                    Layout.bottomMargin: 12
                    text: "今日节省时间"
                    size: 14
                    font.weight: Font.Medium
                    color: Theme.mwSecondary
                }
                ValueWithUnit {
                    objectName: "savedMinutes"
                    Layout.fillWidth: true
                    value: card.savedMins
                    unit: "分钟"
                    valueSize: 56
                    unitSize: 16
                    spacing: 6
                }
            }
            ColumnLayout {
                Layout.preferredWidth: 280
                Layout.maximumWidth: 280
                spacing: 24
                // The model is constant and the rows read the minutes from the card:
                // a model holding the figures is rebuilt when they arrive, and the
                // Repeater then replaces its rows inside this layout, which Qt 6.4's
                // layouts may still arrange after the old rows are freed (a crash).
                Repeater {
                    model: [{ caption: "实际用时", track: true }, { caption: "预计打字耗时", track: false }]
                    ColumnLayout {
                        id: measure
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 8
                        RowLayout {
                            Layout.fillWidth: true
                            TextLabel { text: measure.modelData.caption; size: 11; font.weight: Font.Bold; color: Theme.mwSecondary }
                            Item { Layout.fillWidth: true }
                            TextLabel {
                                objectName: measure.modelData.track ? "voiceMinutes" : "typingMinutes"
                                text: measure.modelData.track ? card.voiceText : card.typingText
                                size: 11
                                font.weight: Font.Bold
                                color: Theme.mwSecondary
                            }
                        }
                        Item {
                            Layout.fillWidth: true
                            implicitHeight: 12
                            Rectangle {
                                visible: measure.modelData.track
                                anchors.fill: parent
                                radius: 6
                                color: Theme.mwBgContent
                            }
                            Rectangle {
                                objectName: measure.modelData.track ? "voiceBar" : "typingBar"
                                height: 12
                                radius: 6
                                width: measure.modelData.track ? Math.max(4, parent.width * card.voiceRatio)
                                                                : card.hasTypingTime ? parent.width : 0
                                color: Theme.mwPrimary
                            }
                        }
                    }
                }
            }
        }
    }
}
