import QtQuick
import Parlino.Overlay

// Holds one content of the pill at its natural size, centred; fades it in
// when it arrives and out when the next one replaces it.
Item {
    id: holder
    property Item content: null
    anchors.centerIn: parent
    implicitWidth: content ? content.implicitWidth : 0
    width: implicitWidth
    height: content ? content.implicitHeight : 0
    opacity: 0
    Component.onCompleted: opacity = 1
    Behavior on opacity { NumberAnimation { duration: Motion.contentFade; easing.type: Easing.InOutQuad } }

    onContentChanged: if (content) content.anchors.centerIn = holder

    function retire() {
        if (opacity === 0 || !content) {
            destroy()
            return
        }
        opacity = 0
        destroy(Motion.contentFade)
    }
}
