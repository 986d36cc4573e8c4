import QtQuick
import QtQuick.Shapes

// One of our line symbols on a 24-unit grid, in any colour.
Item {
    id: symbol
    property string name
    property color color
    property real size: 17
    // Stroke weight in grid units.
    property real weight: 1.8
    implicitWidth: size
    implicitHeight: size

    readonly property var paths: ({
        "house": "M3.5 11 L12 3.8 L20.5 11 M5.8 9.2 V20 H10 V14.2 H14 V20 H18.2 V9.2",
        "person.circle": "M21 12 A9 9 0 1 1 3 12 A9 9 0 1 1 21 12 Z M15 9.6 A3 3 0 1 1 9 9.6 A3 3 0 1 1 15 9.6 Z M6.3 18.4 C7.7 16.4 9.6 15.5 12 15.5 C14.4 15.5 16.3 16.4 17.7 18.4",
        "clock": "M21 12 A9 9 0 1 1 3 12 A9 9 0 1 1 21 12 Z M12 7 V12 L15.5 14.2",
        "sparkles": "M10 3.5 C10.6 7.6 12.4 9.4 16.5 10 C12.4 10.6 10.6 12.4 10 16.5 C9.4 12.4 7.6 10.6 3.5 10 C7.6 9.4 9.4 7.6 10 3.5 Z M18 14.5 C18.3 16.4 18.9 17 20.8 17.3 C18.9 17.6 18.3 18.2 18 20.1 C17.7 18.2 17.1 17.6 15.2 17.3 C17.1 17 17.7 16.4 18 14.5 Z",
        "gearshape": "M18.99 10.29 L21.46 10.38 L21.46 13.62 L18.99 13.71 L18.16 15.74 L19.84 17.54 L17.54 19.84 L15.74 18.16 L13.71 18.99 L13.62 21.46 L10.38 21.46 L10.29 18.99 L8.26 18.16 L6.46 19.84 L4.16 17.54 L5.84 15.74 L5.01 13.71 L2.54 13.62 L2.54 10.38 L5.01 10.29 L5.84 8.26 L4.16 6.46 L6.46 4.16 L8.26 5.84 L10.29 5.01 L10.38 2.54 L13.62 2.54 L13.71 5.01 L15.74 5.84 L17.54 4.16 L19.84 6.46 L18.16 8.26 Z M15 12 A3 3 0 1 0 9 12 A3 3 0 1 0 15 12 Z",
        "chevron.left": "M15 5 L8 12 L15 19",
        "chevron.right": "M9 5 L16 12 L9 19",
        "laptopcomputer": "M5 15.5 V6.8 C5 5.8 5.8 5 6.8 5 H17.2 C18.2 5 19 5.8 19 6.8 V15.5 Z M2.5 18.5 H21.5",
        "xmark.circle": "M21 12 A9 9 0 1 1 3 12 A9 9 0 1 1 21 12 Z M9 9 L15 15 M15 9 L9 15",
        "rectangle.portrait.and.arrow.right": "M13 4.5 H7.2 C6.3 4.5 5.5 5.3 5.5 6.2 V17.8 C5.5 18.7 6.3 19.5 7.2 19.5 H13 M10.5 12 H20.5 M17 8.5 L20.5 12 L17 15.5",
        "mic": "M12 3 C10.3 3 9 4.3 9 6 V11.5 C9 13.2 10.3 14.5 12 14.5 C13.7 14.5 15 13.2 15 11.5 V6 C15 4.3 13.7 3 12 3 Z M5.5 11 C5.5 14.8 8.4 17.8 12 17.8 C15.6 17.8 18.5 14.8 18.5 11 M12 17.8 V21 M8.5 21 H15.5",
        "keyboard": "M4.5 6 H19.5 C20.3 6 21 6.7 21 7.5 V16.5 C21 17.3 20.3 18 19.5 18 H4.5 C3.7 18 3 17.3 3 16.5 V7.5 C3 6.7 3.7 6 4.5 6 Z M6.5 9.8 H7 M9.5 9.8 H10 M12.5 9.8 H13 M15.5 9.8 H16 M8 14.2 H16",
        "rectangle.on.rectangle": "M8.5 3.5 H19 C19.8 3.5 20.5 4.2 20.5 5 V13 C20.5 13.8 19.8 14.5 19 14.5 H8.5 C7.7 14.5 7 13.8 7 13 V5 C7 4.2 7.7 3.5 8.5 3.5 Z M3.5 8 V18.5 C3.5 19.3 4.2 20 5 20 H16",
        "checkmark": "M5 12.5 L10 17.5 L19 7",
        "arrow.left": "M19 12 H5 M11 6 L5 12 L11 18",
        "arrow.up.right": "M7 17 L17 7 M9 7 H17 V15",
        "magnifyingglass": "M16.5 10.5 A6 6 0 1 1 4.5 10.5 A6 6 0 1 1 16.5 10.5 Z M15 15 L20.5 20.5",
        "trash": "M4 6.5 H20 M9.5 6.5 V4.5 H14.5 V6.5 M6.5 6.5 L7.5 20 H16.5 L17.5 6.5 M10 10.5 V16.5 M14 10.5 V16.5",
        "speaker.wave.2": "M4 9.5 H7.5 L12 5.5 V18.5 L7.5 14.5 H4 Z M15 9.2 C16.2 10.6 16.2 13.4 15 14.8 M17.8 6.8 C20.4 9.6 20.4 14.4 17.8 17.2",
        "stop.fill": "M7 5.5 H17 C17.8 5.5 18.5 6.2 18.5 7 V17 C18.5 17.8 17.8 18.5 17 18.5 H7 C6.2 18.5 5.5 17.8 5.5 17 V7 C5.5 6.2 6.2 5.5 7 5.5 Z",
        "square.on.square": "M10 8.5 H18 C18.8 8.5 19.5 9.2 19.5 10 V18 C19.5 18.8 18.8 19.5 18 19.5 H10 C9.2 19.5 8.5 18.8 8.5 18 V10 C8.5 9.2 9.2 8.5 10 8.5 Z M5.5 15.5 C4.9 15.5 4.5 15.1 4.5 14.5 V6 C4.5 5.2 5.2 4.5 6 4.5 H14.5 C15.1 4.5 15.5 4.9 15.5 5.5",
        "plus": "M12 5 V19 M5 12 H19",
        "xmark": "M6 6 L18 18 M18 6 L6 18",
        "clock.badge.questionmark": "M17.5 13 A7.5 7.5 0 1 1 2.5 13 A7.5 7.5 0 1 1 17.5 13 Z M10 9 V13 L12.8 14.8 M17 4.2 C17 2.8 18.2 2 19.3 2 C20.5 2 21.5 2.9 21.5 4 C21.5 5.5 19.3 5.7 19.3 7.2 M19.3 9.3 V9.5",
        "exclamationmark.triangle.fill": "M12 3.2 C12.5 3.2 12.9 3.4 13.2 3.9 L21.7 18.6 C22.2 19.5 21.6 20.6 20.5 20.6 H3.5 C2.4 20.6 1.8 19.5 2.3 18.6 L10.8 3.9 C11.1 3.4 11.5 3.2 12 3.2 Z M11 8.5 H13 L12.7 14.3 H11.3 Z M13.1 17 A1.1 1.1 0 1 0 10.9 17 A1.1 1.1 0 1 0 13.1 17 Z",
        "chevron.up.chevron.down": "M7.5 9.5 L12 5 L16.5 9.5 M7.5 14.5 L12 19 L16.5 14.5",
        "lightbulb": "M9 18 H15 M10 21 H14 M12 3 C8.7 3 6 5.6 6 8.9 C6 11.1 7.1 12.6 8.4 13.8 C9 14.4 9.3 15.1 9.3 15.8 H14.7 C14.7 15.1 15 14.4 15.6 13.8 C16.9 12.6 18 11.1 18 8.9 C18 5.6 15.3 3 12 3 Z",
        "speaker.fill": "M3.5 9 H7.5 L13 4.5 V19.5 L7.5 15 H3.5 Z M16 9 C17.3 10.5 17.3 13.5 16 15 L17.2 16 C19 14 19 10 17.2 8 Z"
    })
    readonly property bool filled: name.endsWith(".fill")

    Shape {
        anchors.centerIn: parent
        width: 24
        height: 24
        scale: symbol.size / 24
        layer.enabled: true
        layer.samples: 4
        layer.smooth: true
        layer.textureSize.width: Math.ceil(symbol.size * 2)
        layer.textureSize.height: Math.ceil(symbol.size * 2)

        ShapePath {
            strokeColor: symbol.filled ? "transparent" : symbol.color
            strokeWidth: symbol.filled ? 0 : symbol.weight
            fillColor: symbol.filled ? symbol.color : "transparent"
            fillRule: ShapePath.OddEvenFill
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: symbol.paths[symbol.name] || "" }
        }
    }
}
