import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parlino.MainWindow
import Parlino.Controls

// The settings page: the header, six sections and the about block.
PageScroll {
    id: page
    required property SettingsViewModel viewModel
    Component.onCompleted: viewModel.appear()
    Component.onDestruction: viewModel.disappear()

    Column {
        objectName: "settingsHeader"
        width: parent.width
        topPadding: 48
        bottomPadding: 40
        spacing: 8
        PageTitle { text: "设置" }
        TextLabel {
            width: parent.width
            text: "个性化您的语音输入偏好与系统配置"
            size: 15
            color: Theme.mwSecondary
            wrapMode: Text.Wrap
        }
    }

    Column {
        width: parent.width
        spacing: 40

        SettingsSection {
            objectName: "shortcutsSection"
            title: "快捷键"
            description: "定义触发语音输入的全局热键"
            SettingsRow {
                objectName: "dictationHotKeyRow"
                label: "触发录音"
                description: "默认使用右侧 Super 键以获得最佳体验"
                noBorder: true
                HotKeyRow { model: page.viewModel.dictationHotKey }
            }
        }

        SettingsSection {
            objectName: "askAISection"
            title: "问 AI (Beta)"
            description: "语音提问，自动发送到你选定的 AI 应用"
            SettingsRow {
                label: "启用问 AI"
                description: "独立快捷键，录音识别后直接发送到 AI 应用"
                SettingsToggle {
                    Accessible.name: "启用问 AI"
                    objectName: "askAIEnabledToggle"
                    isOn: page.viewModel.askAI.enabled
                    onToggled: on => page.viewModel.askAI.enabled = on
                }
            }
            SettingsRow {
                objectName: "askAIHotKeyRow"
                visible: page.viewModel.askAI.enabled
                label: "触发快捷键"
                description: "默认使用右侧 Alt 键"
                HotKeyRow { model: page.viewModel.askAIHotKey }
            }
            SettingsRow {
                visible: page.viewModel.askAI.enabled
                label: "AI 应用"
                description: "选择语音识别后发送到哪个应用"
                AskAIAppMenu { model: page.viewModel.askAI }
            }
            SettingsRow {
                visible: page.viewModel.askAI.enabled
                label: "自动开新对话"
                description: "再次问 AI 时，在设定时间内会接着聊，超过则自动开新对话"
                noBorder: true
                SettingsPicker {
                    objectName: "newConversationPicker"
                    accessibleName: "自动开新对话"
                    width: 160
                    options: page.viewModel.askAI.conversationOptions
                    value: page.viewModel.askAI.newConversation
                    onPicked: value => page.viewModel.askAI.newConversation = value
                }
            }
        }

        SettingsSection {
            objectName: "recordingSection"
            title: "录音与辅助"
            description: "优化音频捕捉与智能识别辅助功能"
            SettingsRow {
                label: "开启提示音"
                description: "在录音开始和结束时播放清晰的提示音效"
                SettingsToggle {
                    Accessible.name: "开启提示音"
                    objectName: "soundToggle"
                    isOn: page.viewModel.soundEnabled
                    onToggled: on => page.viewModel.soundEnabled = on
                }
            }
            SettingsRow {
                objectName: "volumeRow"
                visible: page.viewModel.soundEnabled
                label: "音效音量"
                Row {
                    spacing: 12
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "speaker.fill"
                        size: 14
                        color: Theme.alpha(Theme.mwSecondary, 0.5)
                    }
                    Slider {
                        id: volume
                        objectName: "volumeSlider"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 140
                        height: 24
                        from: 0
                        to: 1
                        stepSize: 0.05
                        snapMode: Slider.SnapAlways
                        Accessible.name: "音效音量"
                        value: page.viewModel.soundVolume
                        onMoved: page.viewModel.soundVolume = value
                        // Drawn here in the page's colours, whatever the style's accent.
                        background: Rectangle {
                            x: volume.leftPadding
                            y: volume.topPadding + (volume.availableHeight - height) / 2
                            width: volume.availableWidth
                            height: 4
                            radius: 2
                            color: Theme.mwCardBorder
                            Rectangle {
                                objectName: "volumeFill"
                                width: volume.visualPosition * parent.width
                                height: parent.height
                                radius: 2
                                color: Theme.mwPrimary
                            }
                        }
                        handle: Rectangle {
                            x: volume.leftPadding + volume.visualPosition * (volume.availableWidth - width)
                            y: volume.topPadding + (volume.availableHeight - height) / 2
                            width: 16
                            height: 16
                            radius: 8
                            color: Theme.mwCardBg
                            border.width: 1
                            border.color: volume.pressed ? Theme.mwPrimary : Theme.mwCardBorder
                        }
                    }
                    TextLabel {
                        objectName: "volumeText"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 36
                        horizontalAlignment: Text.AlignRight
                        text: page.viewModel.soundVolumeText
                        size: 12
                        font.weight: Font.Bold
                    }
                }
            }
            SettingsRow {
                label: "智能热词建议 (Beta)"
                description: "当您手动修改文字后，自动分析并推荐添加到热词库"
                SettingsToggle {
                    Accessible.name: "智能热词建议 (Beta)"
                    objectName: "autoHotWordToggle"
                    isOn: page.viewModel.autoHotWordEnabled
                    onToggled: on => page.viewModel.autoHotWordEnabled = on
                }
            }
            SettingsRow {
                label: "屏幕内容辅助识别"
                description: "录音瞬间截取局部屏幕，利用视觉上下文提升专有名词准确率"
                noBorder: true
                SettingsToggle {
                    Accessible.name: "屏幕内容辅助识别"
                    objectName: "screenContextToggle"
                    isOn: page.viewModel.screenContextOn
                    onToggled: on => page.viewModel.screenContextOn = on
                }
            }
        }

        SettingsSection {
            objectName: "displaySection"
            title: "显示"
            description: "控制塔维在系统托盘和任务栏的显示方式"
            SettingsRow {
                label: "显示托盘图标"
                description: "在系统托盘显示塔维图标"
                SettingsToggle {
                    Accessible.name: "显示托盘图标"
                    objectName: "menuBarToggle"
                    isOn: page.viewModel.showMenuBarIcon
                    onToggled: on => page.viewModel.showMenuBarIcon = on
                }
            }
            SettingsRow {
                label: "显示任务栏图标"
                description: "在任务栏显示塔维图标"
                noBorder: !page.viewModel.trayMenuHidden && !page.viewModel.showMenuBarIcon
                          && !page.viewModel.showDockIcon
                SettingsToggle {
                    Accessible.name: "显示任务栏图标"
                    objectName: "dockToggle"
                    isOn: page.viewModel.showDockIcon
                    onToggled: on => page.viewModel.showDockIcon = on
                }
            }
            SettingsRow {
                objectName: "inputDeviceRow"
                visible: page.viewModel.trayMenuHidden
                label: "输入设备"
                description: page.viewModel.trayMissing ? "这个桌面没有系统托盘，可在这里选择麦克风"
                                                        : "托盘图标已隐藏，可在这里选择麦克风"
                SettingsPicker {
                    objectName: "inputDevicePicker"
                    accessibleName: "输入设备"
                    width: 200
                    options: page.viewModel.inputDeviceOptions
                    value: page.viewModel.inputDevice
                    onPicked: value => page.viewModel.inputDevice = value
                }
            }
            SettingsRow {
                objectName: "quitRow"
                visible: page.viewModel.trayMenuHidden
                noBorder: true
                label: "退出塔维"
                description: page.viewModel.trayMissing ? "这个桌面没有系统托盘，可在这里退出"
                                                        : "托盘图标已隐藏，可在这里退出"
                Capsule {
                    objectName: "quitButton"
                    text: "退出"
                    onClicked: page.viewModel.quitApplication()
                }
            }
            Item {
                objectName: "bothIconsOffHint"
                visible: !page.viewModel.showMenuBarIcon && !page.viewModel.showDockIcon
                width: parent.width
                height: visible ? hint.implicitHeight + 24 : 0
                Row {
                    id: hint
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "lightbulb"
                        size: 12
                        color: Theme.mwSecondary
                    }
                    TextLabel {
                        anchors.verticalCenter: parent.verticalCenter
                        objectName: "reopenHint"
                        text: page.viewModel.inAppMenu ? "可在应用菜单中搜索「塔维」或「Parlino」重新打开设置"
                                                       : "再次启动塔维可重新打开设置"
                        size: 12
                        color: Theme.mwSecondary
                    }
                }
            }
        }

        SettingsSection {
            objectName: "dataSection"
            title: "数据与存储"
            description: "管理您的语音历史记录保留策略"
            SettingsRow {
                label: "自动清理记录"
                description: "定期清理较旧的语音记录以节省本地存储空间"
                noBorder: true
                SettingsPicker {
                    objectName: "retentionPicker"
                    accessibleName: "自动清理记录"
                    width: 120
                    options: page.viewModel.retentionOptions
                    value: page.viewModel.retentionDays
                    onPicked: value => page.viewModel.retentionDays = value
                }
            }
        }

        SettingsSection {
            objectName: "feedbackSection"
            title: "帮助与反馈"
            FeedbackForm { model: page.viewModel.feedback }
        }
    }

    AboutSection {
        objectName: "aboutSection"
        topPadding: 80
        bottomPadding: 128
        model: page.viewModel.about
    }

    AlertDialog {
        id: dangerAlert
        objectName: "dangerAlert"
        title: "快捷键冲突"
        message: page.viewModel.dictationHotKey.dangerComboName + " 是常用系统快捷键，使用它可能会影响日常操作。"
        actionText: "仍然使用"
        destructive: true
        cancelText: "重新选择"
        onAccepted: page.viewModel.dictationHotKey.keepDangerousKey()
        onCancelled: page.viewModel.dictationHotKey.chooseAgain()
    }
    Connections {
        target: page.viewModel.dictationHotKey
        function onDangerWarningChanged() {
            if (page.viewModel.dictationHotKey.showDangerWarning)
                dangerAlert.open()
        }
    }

    AlertDialog {
        id: consentAlert
        objectName: "screenConsentAlert"
        title: "允许截取屏幕内容？"
        message: "开启后，每次录音时会截取屏幕画面并识别其中的文字，随录音一起发送给识别服务，用于提升专有名词的准确率。可随时在此关闭。"
        actionText: "允许"
        cancelText: "不允许"
        onAccepted: page.viewModel.answerScreenConsent(true)
        onCancelled: page.viewModel.answerScreenConsent(false)
    }
    Connections {
        target: page.viewModel
        function onScreenConsentChanged() {
            if (page.viewModel.showScreenConsent)
                consentAlert.open()
            else
                consentAlert.close()
        }
    }
}
