pragma ComponentBehavior: Bound
import QtQuick
import Parlino.Onboarding

// A drawn PC keyboard with the hot key lifted out of it; a hot key the
// drawing lacks (Insert, KP 1, Mute …) stands at the end of its top row.
Rectangle {
    id: keyboard
    property bool isPressed: false
    property int targetCode: 54
    property string targetName

    // Label, key code and width class of every key, row by row.
    readonly property var rows: [
        [["Esc", 53], ["F1", 122], ["F2", 120], ["F3", 99], ["F4", 118], ["F5", 96], ["F6", 97], ["F7", 98],
         ["F8", 100], ["F9", 101], ["F10", 109], ["F11", 103], ["F12", 111]],
        [["~", 50], ["1", 18], ["2", 19], ["3", 20], ["4", 21], ["5", 23], ["6", 22], ["7", 26], ["8", 28],
         ["9", 25], ["0", 29], ["-", 27], ["=", 24], ["⌫", 51, "wide"]],
        [["Tab", 48, "wide"], ["Q", 12], ["W", 13], ["E", 14], ["R", 15], ["T", 17], ["Y", 16], ["U", 32],
         ["I", 34], ["O", 31], ["P", 35], ["[", 33], ["]", 30], ["\\", 42]],
        [["Caps", 57, "wider"], ["A", 0], ["S", 1], ["D", 2], ["F", 3], ["G", 5], ["H", 4], ["J", 38], ["K", 40],
         ["L", 37], [";", 41], ["'", 39], ["Enter", 36, "wider"]],
        [["Shift", 56, "widest"], ["Z", 6], ["X", 7], ["C", 8], ["V", 9], ["B", 11], ["N", 45], ["M", 46],
         [",", 43], [".", 47], ["/", 44], ["Shift", 60, "widest"]],
        [["Ctrl", 59, "mod"], ["Super", 55, "mod"], ["Alt", 58], ["Space", 49, "space"], ["Alt", 61],
         ["Super", 54, "mod"], ["Ctrl", 62, "mod"], ["←", 123], ["↑", 126], ["↓", 125], ["→", 124]]
    ]
    readonly property var widths: ({ "wide": 32, "wider": 38, "widest": 44, "space": 92, "mod": 28 })
    readonly property bool targetDrawn: rows.some(row => row.some(key => key[1] === targetCode))
    readonly property var shownRows: targetDrawn ? rows
        : [[...rows[0], [targetName, targetCode, "fit"]], ...rows.slice(1)]

    implicitWidth: layout.implicitWidth + 26
    implicitHeight: layout.implicitHeight + 26
    radius: 22
    color: Theme.obInputBg

    Column {
        id: layout
        anchors.centerIn: parent
        spacing: 3
        Repeater {
            model: keyboard.shownRows
            delegate: Row {
                required property var modelData
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 3
                Repeater {
                    model: parent.modelData
                    delegate: KeyCapView {
                        required property var modelData
                        objectName: "key" + modelData[1]
                        label: modelData[0]
                        keyWidth: modelData[2] === "fit" ? Math.max(24, labelWidth + 10)
                                                         : keyboard.widths[modelData[2]] || 24
                        isTarget: modelData[1] === keyboard.targetCode
                        isPressed: isTarget && keyboard.isPressed
                    }
                }
            }
        }
    }
}
