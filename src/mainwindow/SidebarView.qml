pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Parlino.MainWindow

// The left column: the mascot with the title and version, the capsule that
// offers a downloaded update, the navigation list and the tips card.
Rectangle {
    id: sidebar
    property SidebarViewModel model
    property var items: []          // the view model's sidebarEntry list
    property string selection
    signal selected(string raw)
    property bool logoHovered: logoHover.hovered

    implicitWidth: 220
    color: Theme.mwCardBg

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Theme.alpha(Theme.mwSidebarBdr, 0.3)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The logo, the title and the version.
        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 24
            Layout.bottomMargin: 24
            spacing: 0

            Item {
                objectName: "logo"
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 16
                implicitWidth: 80
                implicitHeight: 80
                scale: sidebar.logoHovered ? 1.1 : 1.0
                Behavior on scale { NumberAnimation { duration: Motion.logoHover; easing.type: Easing.InOutQuad } }
                HoverHandler { id: logoHover }

                SoftShadow { radius: 24; blur: 4; offsetY: 2; strength: 0.06 }
                MoxelLogoView {
                    objectName: "mascot"
                    anchors.fill: parent
                    radius: 24
                    source: sidebar.model ? sidebar.model.mascotSource : ""
                }
                Rectangle {
                    objectName: "logoOutline"
                    anchors.fill: parent
                    radius: 24
                    color: "transparent"
                    border.width: 1
                    border.color: sidebar.logoHovered ? Theme.yellow : Theme.alpha(Theme.mwSidebarBdr, 0.5)
                    Behavior on border.color { ColorAnimation { duration: Motion.logoHover; easing.type: Easing.InOutQuad } }
                }
            }
            TextLabel {
                Layout.alignment: Qt.AlignHCenter
                text: "塔维"
                size: 20
                font.weight: Font.Bold
            }
            TextLabel {
                objectName: "versionLabel"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 6
                Layout.maximumWidth: 180
                text: sidebar.model ? sidebar.model.versionLabel : ""
                size: 10
                font.weight: Font.DemiBold
                font.letterSpacing: 1
                color: Theme.alpha(Theme.mwSecondary, 0.6)
                elide: Text.ElideRight
            }
        }

        // Offered only while a downloaded update waits.
        Rectangle {
            objectName: "updateCapsule"
            visible: sidebar.model ? sidebar.model.updateReady : false
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: 24
            implicitHeight: capsuleRow.implicitHeight + 16
            radius: height / 2
            color: Theme.mwCardBg
            border.color: Theme.mwCardBorder
            border.width: 1
            Row {
                id: capsuleRow
                anchors.centerIn: parent
                spacing: 8
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 8; height: 8; radius: 4
                    color: Theme.yellow
                }
                TextLabel {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "有新版本可用"
                    size: 12
                    font.weight: Font.DemiBold
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: installAlert.open()
                Accessible.role: Accessible.Button
                Accessible.name: "有新版本可用"
                Accessible.onPressAction: installAlert.open()
            }
        }

        ColumnLayout {
            id: navigation
            objectName: "navigation"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            spacing: 6
            Repeater {
                model: sidebar.items
                SidebarNavItem {
                    required property sidebarEntry modelData
                    objectName: "nav_" + modelData.raw
                    Layout.fillWidth: true
                    title: modelData.title
                    symbol: modelData.symbol
                    active: sidebar.selection === modelData.raw
                    onActivated: sidebar.selected(modelData.raw)
                }
            }
        }

        Item { Layout.fillHeight: true }

        CarouselTipsView {
            objectName: "tips"
            // Whole below the navigation, or not at all (a short window: 200 % on 1920×1080).
            visible: sidebar.height >= navigation.y + navigation.height + implicitHeight + 20
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 20
            hotKeyName: sidebar.model ? sidebar.model.hotKeyName : ""
        }
    }

    AlertDialog {
        id: installAlert
        objectName: "installAlert"
        title: "发现新版本"
        message: sidebar.model ? sidebar.model.updateAlertMessage : ""
        actionText: "重启并更新"
        cancelText: "稍后"
        onAccepted: sidebar.model.installUpdate()
    }
}
