import QtQuick
import QtQuick.Layouts
import Parlino.MainWindow

// The first page: today's dictation figures, the minutes saved, the totals
// and the week. The statistics are fetched again every time it is shown.
PageScroll {
    id: page
    required property HomeViewModel viewModel
    Component.onCompleted: viewModel.appear()

    PageTitle {
        topPadding: 48
        bottomPadding: 40
        text: "塔维 又快又准的语音输入法"
    }
    SectionTitle { text: "今日概览" }
    RowLayout {
        width: parent.width
        spacing: 16
        HomeStatCard {
            objectName: "todayMinutesCard"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            title: "今日语音输入"; value: page.viewModel.todayMinutes; unit: "分钟"
        }
        HomeStatCard {
            objectName: "todayCharsCard"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            title: "今日转录字数"; value: page.viewModel.todayChars; unit: page.viewModel.todayCharsUnit
        }
        HomeStatCard {
            objectName: "todaySessionsCard"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            title: "今日转录次数"; value: page.viewModel.todaySessions; unit: "次"
        }
    }
    Item { width: 1; height: 40 }
    HomeEfficiencyCard {
        objectName: "efficiencyCard"
        width: parent.width
        savedMins: page.viewModel.savedMinutes
        voiceText: page.viewModel.voiceMinutesText
        typingText: page.viewModel.typingMinutesText
        voiceRatio: page.viewModel.voiceRatio
        hasTypingTime: page.viewModel.hasTypingTime
    }
    Item { width: 1; height: 40 }
    RowLayout {
        width: parent.width
        spacing: 24
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop
            spacing: 0
            SectionTitle { Layout.fillWidth: true; text: "累计成就" }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 16
                HomeCumulativeCard {
                    objectName: "totalMinutesCard"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    title: "累计转录时长"; value: page.viewModel.totalMinutes; unit: "分钟"
                }
                HomeCumulativeCard {
                    objectName: "totalCharsCard"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    title: "累计转录字数"; value: page.viewModel.totalChars; unit: page.viewModel.totalCharsUnit
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop
            spacing: 0
            SectionTitle { Layout.fillWidth: true; text: "本周输入趋势" }
            HomeWeeklyChart {
                objectName: "weeklyChart"
                Layout.fillWidth: true
                days: page.viewModel.weekly
                maxChars: page.viewModel.maxChars
            }
        }
    }
    Item { width: 1; height: 128 }
}
