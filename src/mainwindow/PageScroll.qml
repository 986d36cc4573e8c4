import QtQuick
import QtQuick.Controls
import Parlino.MainWindow

// A page's vertical scroll area on the page background, with a visible
// scroll bar; its content is padded 32 on the left and right.
Flickable {
    id: flick
    default property alias content: column.data
    property real bottomPadding: 0
    property alias spacing: column.spacing
    contentWidth: width
    contentHeight: column.implicitHeight + bottomPadding
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

    // Scrolls to the end of the page, where a panel has just opened.
    function scrollToEnd() {
        column.forceLayout()
        contentY = Math.max(0, contentHeight - height)
    }

    Rectangle {
        parent: flick
        z: -1
        anchors.fill: parent
        color: Theme.mwBgContent
    }
    Column {
        id: column
        x: 32
        width: flick.width - 64
        spacing: 0
    }
}
