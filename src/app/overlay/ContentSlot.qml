import QtQuick
import Parlino.Overlay

// Holds the pill's content for one state, made once with the panel, at its
// natural size, centred. It fades in when its state comes and out when
// another replaces it; faded out it is not drawn, and the animations inside
// its content stop.
Item {
    id: holder
    // The case this content belongs to, by the name the view model gives it.
    required property string kind
    required property string currentKind
    default property Item content
    readonly property bool current: currentKind === kind
    anchors.centerIn: parent
    implicitWidth: content ? content.implicitWidth : 0
    width: implicitWidth
    height: content ? content.implicitHeight : 0
    opacity: current ? 1 : 0
    visible: current || opacity > 0
    Behavior on opacity { NumberAnimation { duration: Motion.contentFade; easing.type: Easing.InOutQuad } }

    onContentChanged: {
        content.parent = holder
        content.anchors.centerIn = holder
    }
}
