import QtQuick
import QtQuick.Layouts
import Parlino.MainWindow
import Parlino.Controls

// Confirms an account deletion with the phone number and an SMS code.
Card {
    id: panel
    property AccountViewModel viewModel
    radius: 24
    padding: 24

    ColumnLayout {
        width: parent.width
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Symbol { name: "exclamationmark.triangle.fill"; size: 15; color: Theme.red }
            TextLabel {
                Layout.fillWidth: true
                text: "删除账户后所有数据将永久清除，无法恢复"
                size: 13
                font.weight: Font.Medium
                color: Theme.red
                wrapMode: Text.Wrap
            }
        }
        InputRow {
            objectName: "deletePhone"
            Layout.fillWidth: true
            placeholder: "输入手机号确认"
            maximumLength: 32
            inputMethodHints: Qt.ImhDialableCharactersOnly
            text: panel.viewModel.deletePhone
            onTextChanged: panel.viewModel.deletePhone = text
            prefix: "+86"
        }
        InputRow {
            objectName: "deleteCode"
            Layout.fillWidth: true
            placeholder: "验证码"
            maximumLength: 32
            inputMethodHints: Qt.ImhDigitsOnly
            text: panel.viewModel.deleteCode
            onTextChanged: panel.viewModel.deleteCode = text
            Capsule {
                objectName: "sendCodeButton"
                activeFocusOnTab: true
                text: panel.viewModel.sendCodeLabel
                textSize: 12
                verticalPadding: 3
                horizontalPadding: 10
                enabled: panel.viewModel.canSendCode
                onClicked: panel.viewModel.sendDeleteCode()
            }
        }
        TextLabel {
            objectName: "deleteError"
            Layout.fillWidth: true
            visible: panel.viewModel.deleteError.length > 0
            text: panel.viewModel.deleteError
            size: 12
            color: Theme.red
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Item { Layout.fillWidth: true }
            Capsule {
                objectName: "cancelDeleteButton"
                activeFocusOnTab: true
                text: "取消"
                onClicked: panel.viewModel.closeDeletePanel()
            }
            Capsule {
                objectName: "confirmDeleteButton"
                activeFocusOnTab: true
                text: "确认删除"
                kind: "destructive"
                busy: panel.viewModel.isDeleting
                enabled: panel.viewModel.canConfirmDelete
                onClicked: panel.viewModel.confirmDeleteAccount()
            }
        }
    }
}
