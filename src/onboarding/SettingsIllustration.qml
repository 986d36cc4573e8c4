import QtQuick
import Parlino.Controls
import Parlino.Onboarding

// A drawing of a settings window: where the switch for our application sits.
Rectangle {
    id: drawing
    property string sectionTitle
    property string hintText

    implicitHeight: 90
    radius: 10
    color: Theme.sysWindowBg
    border.color: Theme.sysSeparator
    border.width: 0.5
    clip: true

    Row {
        anchors.fill: parent
        anchors.margins: 0.5

        Rectangle {
            width: 100
            height: parent.height
            color: Theme.sysControlBg
            radius: 10
            Column {
                y: 8
                width: parent.width
                spacing: 1
                Repeater {
                    model: ["通用", drawing.sectionTitle, "隐私"]
                    delegate: Rectangle {
                        required property string modelData
                        required property int index
                        x: 4
                        width: parent.width - 8
                        height: label.implicitHeight + 6
                        radius: 4
                        color: index === 1 ? Theme.sysAccent : "transparent"
                        ObText {
                            id: label
                            x: 8
                            anchors.verticalCenter: parent.verticalCenter
                            text: parent.modelData
                            size: 9.5
                            wrapMode: Text.NoWrap
                            color: parent.index === 1 ? Theme.sysSelectedLabel : Theme.sysLabel
                        }
                    }
                }
            }
        }
        Rectangle { width: 0.5; height: parent.height; color: Theme.sysSeparator }
        Column {
            width: parent.width - 100.5
            padding: 10
            spacing: 6
            ObText {
                text: drawing.sectionTitle
                size: 10
                font.weight: Font.DemiBold
                color: Theme.sysSecondaryLabel
            }
            Rectangle {
                width: parent.width - 20
                height: 30
                radius: 6
                color: Theme.sysControlBg
                Row {
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 7
                    Image {
                        width: 20
                        height: 20
                        source: "qrc:/TAVI-Logo.png"
                        sourceSize: Qt.size(40, 40)
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    ObText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "塔维"
                        size: 11
                        color: Theme.sysLabel
                    }
                }
                Row {
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "arrow.left"
                        size: 8
                        weight: 3
                        color: Theme.sysSecondaryLabel
                    }
                    Rectangle {
                        width: 28
                        height: 15
                        radius: 7.5
                        color: Theme.sysSeparator
                        Rectangle {
                            x: 2
                            anchors.verticalCenter: parent.verticalCenter
                            width: 11
                            height: 11
                            radius: 5.5
                            color: Theme.sysControlBg
                        }
                    }
                }
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 10
                spacing: 2
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "arrow.up.right"
                    size: 9
                    color: Theme.sysSecondaryLabel
                }
                ObText {
                    text: drawing.hintText
                    size: 9
                    color: Theme.sysSecondaryLabel
                }
            }
        }
    }
}
