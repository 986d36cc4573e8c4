pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic as Controls
import Qt5Compat.GraphicalEffects
import Parlino.Controls
import Parlino.Login

// The login form: logo, title, phone number with its country code, SMS code
// with the send button and its countdown, the error line, the login button
// and the terms line. Every rule lives in the view model.
Rectangle {
    id: form
    property LoginViewModel viewModel
    // The product logo, or the application's icon when the logo is missing.
    property url logoSource
    property bool logoIsProductImage: true

    width: 480
    height: 640
    color: LoginPalette.lv_bg

    // The window moves when its background is dragged.
    WindowDragHandler {
        // Never from the fields or the buttons: a drag there selects text.
        grabPermissions: PointerHandler.CanTakeOverFromHandlersOfSameType | PointerHandler.ApprovesTakeOverByAnything
    }

    Connections {
        target: form.viewModel
        function onCodeFieldFocusRequested() { codeField.input.forceActiveFocus() }
    }

    // The window calls this each time it appears: typing goes to the phone number.
    function focusPhoneField() { phoneField.input.forceActiveFocus() }

    Column {
        width: parent.width

        Item { width: 1; height: 20 + 8 }

        // The logo: rounded, outlined in white, with a soft shadow.
        Item {
            id: logo
            objectName: "logo"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 96
            height: 96
            layer.enabled: form.logoIsProductImage
            layer.effect: DropShadow {
                color: LoginPalette.logoShadow
                radius: 20
                samples: 41
                horizontalOffset: 0
                verticalOffset: 8
                transparentBorder: true
            }
            Rectangle {
                id: logoMask
                anchors.fill: parent
                radius: 22
                visible: false
            }
            Image {
                objectName: "logoImage"
                anchors.fill: parent
                source: form.logoSource
                sourceSize.width: 192
                sourceSize.height: 192
                fillMode: Image.PreserveAspectCrop
                smooth: true
                layer.enabled: true
                layer.effect: OpacityMask { maskSource: logoMask }
            }
            Rectangle {
                objectName: "logoOutline"
                anchors.fill: parent
                visible: form.logoIsProductImage
                radius: 22
                color: "transparent"
                border.color: "white"
                border.width: 3
            }
        }

        Item { width: 1; height: 28 }
        Text {
            objectName: "title"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "塔维"
            textFormat: Text.PlainText
            font.family: LoginPalette.fontFamily
            font.pixelSize: 42
            font.weight: Font.Black
            font.letterSpacing: -1
            color: LoginPalette.lv_text
        }

        Item { width: 1; height: 8 }
        Text {
            objectName: "subtitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "让小柚帮你打字吧"
            textFormat: Text.PlainText
            font.family: LoginPalette.fontFamily
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: LoginPalette.lv_textSecondary
        }

        Item { width: 1; height: 44 }
        // The phone row.
        Row {
            x: 40
            width: parent.width - 80
            spacing: 10
            Rectangle {
                objectName: "countryCode"
                width: 60
                height: 52
                radius: 16
                color: LoginPalette.lv_inputBg
                Text {
                    anchors.centerIn: parent
                    text: "+86"
                    textFormat: Text.PlainText
                    font.family: LoginPalette.fontFamily
                    font.pixelSize: 15
                    font.bold: true
                    color: LoginPalette.lv_text
                }
            }
            LoginField {
                id: phoneField
                objectName: "phoneField"
                width: parent.width - 70
                placeholder: "手机号"
                text: form.viewModel ? form.viewModel.phone : ""
                onEdited: text => form.viewModel.phone = text
            }
        }

        Item { width: 1; height: 12 }
        // The code row: the send button sits over the field's right end.
        LoginField {
            id: codeField
            objectName: "codeField"
            x: 40
            width: parent.width - 80
            placeholder: "验证码"
            trailingPadding: 80
            text: form.viewModel ? form.viewModel.code : ""
            onEdited: text => form.viewModel.code = text
            onAccepted: if (loginButton.enabled) form.viewModel.login()

            Text {
                id: sendLabel
                objectName: "sendButton"
                readonly property bool counting: form.viewModel && form.viewModel.countdown >= 1
                enabled: form.viewModel ? form.viewModel.canSendCode : false
                anchors.right: parent.right
                anchors.rightMargin: 18
                anchors.verticalCenter: parent.verticalCenter
                text: form.viewModel ? form.viewModel.sendCodeLabel : ""
                textFormat: Text.PlainText
                font.family: LoginPalette.fontFamily
                font.pixelSize: 13
                font.bold: true
                color: !counting && enabled ? LoginPalette.lv_text : LoginPalette.lv_textSecondary
                font.underline: activeFocus
                activeFocusOnTab: true
                Keys.onSpacePressed: form.viewModel.sendCode()
                Keys.onReturnPressed: form.viewModel.sendCode()
                Keys.onEnterPressed: form.viewModel.sendCode()
                Accessible.role: Accessible.Button
                // "55s" read out is no sentence.
                Accessible.name: counting ? form.viewModel.countdown + " 秒后可重新获取" : text
                Accessible.onPressAction: if (enabled) form.viewModel.sendCode()
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -8
                    enabled: sendLabel.enabled
                    cursorShape: Qt.PointingHandCursor
                    onClicked: form.viewModel.sendCode()
                }
            }
        }

        Item {
            width: 1
            height: 10
            visible: errorLine.visible
        }
        Text {
            id: errorLine
            objectName: "errorLine"
            x: 40
            width: parent.width - 80
            visible: form.viewModel ? form.viewModel.errorMessage.length > 0 : false
            text: form.viewModel ? form.viewModel.errorMessage : ""
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font.family: LoginPalette.fontFamily
            font.pixelSize: 12
            color: LoginPalette.error
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }

        Item { width: 1; height: errorLine.visible ? 14 : 36 }
        Rectangle {
            id: loginButton
            objectName: "loginButton"
            readonly property bool canLogin: form.viewModel ? form.viewModel.canLogin : false
            readonly property bool busy: form.viewModel ? form.viewModel.isLoading : false
            x: 40
            width: parent.width - 80
            height: 52
            radius: 24
            color: canLogin ? LoginPalette.lv_btnBg : LoginPalette.lv_btnBgDisabled
            enabled: canLogin && !busy
            border.color: LoginPalette.lv_textSecondary
            border.width: activeFocus ? 2 : 0
            activeFocusOnTab: true
            Keys.onSpacePressed: form.viewModel.login()
            Keys.onReturnPressed: form.viewModel.login()
            Keys.onEnterPressed: form.viewModel.login()
            Accessible.role: Accessible.Button
            Accessible.name: "开始探索"
            Accessible.onPressAction: if (enabled) form.viewModel.login()

            Text {
                anchors.centerIn: parent
                visible: !loginButton.busy
                text: "开始探索"
                textFormat: Text.PlainText
                font.family: LoginPalette.fontFamily
                font.pixelSize: 16
                font.bold: true
                color: loginButton.canLogin ? LoginPalette.lv_btnFgEnabled : LoginPalette.lv_btnFgDisabled
            }
            Controls.BusyIndicator {
                objectName: "busyIndicator"
                anchors.centerIn: parent
                width: 24
                height: 24
                padding: 0
                visible: loginButton.busy
                running: visible
                // Tinted as a whole: the style draws it in its own colour.
                layer.enabled: true
                layer.effect: ColorOverlay { color: LoginPalette.lv_btnFgEnabled }
            }
            MouseArea {
                anchors.fill: parent
                enabled: loginButton.enabled
                cursorShape: Qt.PointingHandCursor
                onClicked: form.viewModel.login()
            }
        }
    }

    // The terms line, plain text; nothing in it can be clicked.
    Row {
        objectName: "terms"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 28
        Repeater {
            model: [
                { text: "继续即代表您同意 ", bold: false },
                { text: "服务协议", bold: true },
                { text: " 与 ", bold: false },
                { text: "隐私政策", bold: true }
            ]
            Text {
                required property var modelData
                text: modelData.text
                textFormat: Text.PlainText
                font.family: LoginPalette.fontFamily
                font.pixelSize: 11
                font.bold: modelData.bold
                color: modelData.bold ? LoginPalette.termsBold : LoginPalette.lv_textTertiary
            }
        }
    }
}
