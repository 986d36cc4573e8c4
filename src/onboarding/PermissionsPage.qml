import QtQuick
import QtQuick.Controls
import Parlino.Onboarding

// The first page: the microphone and accessibility (required) and the
// screen (optional), each with what to do while it is missing.
Item {
    id: page
    objectName: "permissionsPage"
    required property PermissionsViewModel model

    Column {
        id: heading
        y: 29
        x: Theme.pagePadding
        width: parent.width - 2 * Theme.pagePadding
        spacing: 13
        ObText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "开启权限"
            size: 29
            font.weight: Font.Bold
        }
        ObText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "我们绝对不会读取、存储你的隐私数据，\n只是想为你提供又快又准的识别服务，\n让你的思绪能瞬间变成文字。"
            size: 12
            font.weight: Font.DemiBold
            color: Theme.obSecondary
            lineHeight: 1.25
        }
    }

    Flickable {
        objectName: "permissionList"
        anchors.top: heading.bottom
        anchors.topMargin: 22
        anchors.bottom: next.top
        anchors.bottomMargin: 11
        x: Theme.pagePadding
        width: parent.width - 2 * Theme.pagePadding
        contentHeight: rows.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollCue { objectName: "permissionListScroll" }

        Column {
            id: rows
            width: parent.width
            spacing: 11
            move: Transition { NumberAnimation { properties: "y"; duration: Motion.cardExpand; easing.type: Easing.InOutQuad } }

            PermissionRow {
                objectName: "micRow"
                width: parent.width
                icon: "mic"
                title: "麦克风"
                desc: "仅用于识别您的语音指令"
                granted: page.model.micGranted
                hint: page.model.micHint
                onTapped: page.model.requestMic()
            }
            PermissionRow {
                objectName: "axRow"
                width: parent.width
                visible: page.model.expandedPermission !== "ax"
                icon: "keyboard"
                title: "辅助功能"
                desc: "仅用于全局快捷键和在应用中自动输入文字"
                granted: page.model.axGranted
                hint: page.model.micGranted ? "" : page.model.axHint
                onTapped: page.model.requestAX()
            }
            // The application switches the accessibility bus on itself: the
            // card's switch is that switch, and says how it went.
            PermissionGuideCard {
                objectName: "axCard"
                width: parent.width
                visible: page.model.expandedPermission === "ax"
                icon: "keyboard"
                title: "辅助功能"
                desc: "仅用于全局快捷键和在应用中自动输入文字"
                hint: page.model.axHint
                showAction: page.model.keyEventsAvailable
                actionTitle: "辅助功能接口（AT-SPI）"
                actionCaption: page.model.enablingBus ? "正在开启…"
                             : page.model.busRefused ? "未能开启"
                             : "由塔维为本机开启，无需在系统设置中操作"
                actionFailed: page.model.busRefused && !page.model.enablingBus
                onTapped: page.model.requestAX()
                ObSwitch {
                    objectName: "axSwitch"
                    on: page.model.enablingBus
                }
            }
            PermissionRow {
                objectName: "screenRow"
                width: parent.width
                visible: page.model.expandedPermission !== "screen"
                icon: "rectangle.on.rectangle"
                title: "屏幕内容"
                desc: "可选：帮助模型理解当前上下文"
                required: false
                granted: page.model.scrGranted
                onTapped: page.model.requestScreen()
            }
            // No desktop setting guards the screen here: our own dialog asks.
            PermissionGuideCard {
                objectName: "screenCard"
                width: parent.width
                visible: page.model.expandedPermission === "screen"
                icon: "rectangle.on.rectangle"
                title: "屏幕内容"
                desc: "帮助模型理解当前上下文"
                optional: true
                hint: "点击后在弹出的窗口中选择“允许”。"
                actionTitle: "读取屏幕内容"
                actionCaption: "本机没有屏幕录制权限设置，由塔维自己征求你的同意"
                onTapped: page.model.requestScreen()
                Rectangle {
                    objectName: "screenButton"
                    width: askLabel.implicitWidth + 24
                    height: 26
                    radius: height / 2
                    color: Theme.obBtnBg
                    ObText {
                        id: askLabel
                        anchors.centerIn: parent
                        text: "开启"
                        size: 11
                        font.weight: Font.Bold
                        color: Theme.obBtnFg
                    }
                }
            }
        }
    }

    // Enabled with the two required ones (the screen is optional); in a
    // session that is not served it ends the guide.
    ObButton {
        id: next
        objectName: "continueButton"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 13
        x: Theme.pagePadding
        width: parent.width - 2 * Theme.pagePadding
        title: page.model.sessionUnserved && !page.model.canContinue ? "知道了，进入塔维" : "下一步"
        isEnabled: page.model.canContinue || page.model.sessionUnserved
        onClicked: page.model.continueIfAllowed()
    }
}
