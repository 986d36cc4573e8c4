pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Parlino.Controls
import Parlino.Onboarding

// The microphone test: a live waveform of 24 bars, and the input devices to
// try when nothing moves.
Item {
    id: page
    objectName: "micPage"
    required property MicTestViewModel model
    property bool showDevices: false
    signal advance()

    Column {
        id: heading
        y: 35
        x: Theme.pagePadding
        width: parent.width - 2 * Theme.pagePadding
        spacing: 16
        ObText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "测试麦克风"
            size: 29
            font.weight: Font.Bold
        }
        ObText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "您可以对着电脑说几句话，\n观察下方波形的跳动效果。"
            size: 14
            font.weight: Font.DemiBold
            color: Theme.obSecondary
            lineHeight: 1.2
        }
    }

    Row {
        id: waveform
        objectName: "waveform"
        anchors.horizontalCenter: parent.horizontalCenter
        // In the middle of the room the header and the controls leave.
        y: heading.y + heading.height + (controls.y - heading.y - heading.height - height) / 2
        height: 64
        spacing: 5
        Repeater {
            model: 24
            delegate: Item {
                required property int index
                readonly property real barHeight: Math.max(page.model.barHeights[index] || 4, 4)
                width: 5
                height: waveform.height
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 5
                    height: parent.barHeight
                    radius: 2.5
                    color: parent.barHeight > 8 ? Theme.obText : Theme.alpha(Theme.obTertiary, 0.4)
                    Behavior on height { NumberAnimation { duration: Motion.bar; easing.type: Easing.OutQuad } }
                }
            }
        }
    }

    Column {
        id: controls
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 13
        x: Theme.pagePadding
        width: parent.width - 2 * Theme.pagePadding
        spacing: 11

        ObButton {
            objectName: "continueButton"
            width: parent.width
            title: "波形正常，继续"
            onClicked: page.advance()
        }
        Item {
            objectName: "deviceToggle"
            width: parent.width
            height: toggle.implicitHeight + 4
            Accessible.role: Accessible.Button
            Accessible.name: page.showDevices ? "收起设备列表" : "没反应？切换输入设备"
            Accessible.onPressAction: page.showDevices = !page.showDevices
            Row {
                id: toggle
                anchors.centerIn: parent
                spacing: 5
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "gearshape"
                    size: 11
                    weight: 1.6
                    color: page.showDevices ? Theme.obText : Theme.obSecondary
                }
                ObText {
                    text: page.showDevices ? "收起设备列表" : "没反应？切换输入设备"
                    size: 10
                    font.weight: Font.Bold
                    color: page.showDevices ? Theme.obText : Theme.obSecondary
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: page.showDevices = !page.showDevices
            }
        }
        // Four rows at most; more scroll.
        ListView {
            objectName: "deviceList"
            width: parent.width
            height: Math.min(contentHeight, 4 * 43 - 6)
            spacing: 6
            clip: true
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollCue { objectName: "deviceListScroll" }
            visible: opacity > 0
            opacity: page.showDevices ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: Motion.deviceList; easing.type: Easing.InOutQuad } }
            model: page.model.devices
            delegate: Rectangle {
                required property micTestDevice modelData
                width: ListView.view.width
                height: name.implicitHeight + 20
                radius: 13
                color: modelData.selected ? Theme.obInputBg : Theme.obBg
                border.width: 1
                border.color: modelData.selected ? Theme.selectedDeviceBorder : Theme.boxBorder
                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData.name
                Accessible.checked: modelData.selected
                ObText {
                    id: name
                    x: 13
                    width: parent.width - 26 - 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: parent.modelData.name
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    size: 11
                    font.weight: Font.Bold
                    color: parent.modelData.selected ? Theme.obText : Theme.obSecondary
                }
                Symbol {
                    anchors.right: parent.right
                    anchors.rightMargin: 13
                    anchors.verticalCenter: parent.verticalCenter
                    visible: parent.modelData.selected
                    name: "checkmark"
                    size: 11
                    weight: 2.6
                    color: Theme.obText
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: page.model.selectDevice(parent.modelData.uid)
                }
            }
        }
    }
}
