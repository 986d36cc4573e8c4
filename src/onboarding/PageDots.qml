pragma ComponentBehavior: Bound
import QtQuick
import Parlino.Onboarding

// Five dots under the pages; the active one dark, each a way to its page.
Row {
    id: dots
    property int active: 0
    signal dotClicked(int index)

    Repeater {
        model: 5
        delegate: Item {
            id: dot
            required property int index
            objectName: "dot" + dot.index
            width: 5 + 8
            height: 5 + 12
            Rectangle {
                anchors.centerIn: parent
                width: 5
                height: 5
                radius: 2.5
                color: dot.index === dots.active ? Theme.obText : Theme.alpha(Theme.obTertiary, 0.4)
                Behavior on color { ColorAnimation { duration: Motion.dotChange; easing.type: Easing.InOutQuad } }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: dots.dotClicked(dot.index)
            }
        }
    }
}
