import QtQuick

NoticeText {
    text: "已取消"
    level: 0.55
}
