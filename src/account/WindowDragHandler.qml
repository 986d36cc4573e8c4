import QtQuick

// Moves the window of a title-less view when its background is dragged. The
// window follows the pointer by itself rather than handing the move to the
// window manager, which can miss the release and keep the window on the
// pointer after the button is up.
DragHandler {
    target: null
    onCentroidChanged: {
        if (!active)
            return
        const window = parent.Window.window
        window.x += centroid.scenePosition.x - centroid.scenePressPosition.x
        window.y += centroid.scenePosition.y - centroid.scenePressPosition.y
    }
}
