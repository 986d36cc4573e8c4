import QtQuick
import Parlino.Controls

// Moves the window of a title-less view when its background is dragged. The
// window follows the pointer by itself rather than handing the move to the
// window manager, which can miss the release and keep the window on the
// pointer after the button is up.
//
// The window goes where the pointer has gone on the screen since the press.
// Positions inside the window cannot be used for that: they are measured from
// where the X server has the window, which lags behind the moves asked for
// while the window manager is slow, and the window would run ahead.
DragHandler {
    target: null
    // The window's place and the pointer's on the screen when the drag began.
    property point windowStart
    property point pointerStart
    property bool following: false

    onActiveChanged: if (!active) following = false
    onCentroidChanged: {
        if (!active)
            return
        const window = parent.Window.window
        if (!following) {
            // The window has not moved yet: the press point is where it was.
            windowStart = Qt.point(window.x, window.y)
            pointerStart = Qt.point(window.x + centroid.scenePressPosition.x,
                                    window.y + centroid.scenePressPosition.y)
            following = true
        }
        const pointer = ScreenPointer.position()
        window.x = windowStart.x + pointer.x - pointerStart.x
        window.y = windowStart.y + pointer.y - pointerStart.y
    }
}
