import QtQuick

NoticeText {
    property string deviceName
    text: "已切换至 " + deviceName
    level: 0.8
}
