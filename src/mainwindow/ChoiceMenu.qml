pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Parlino.MainWindow
import Parlino.Controls

// A pull-down list under its opener: captions, separators, choices (with a
// checkmark on the chosen one; a disabled choice cannot be picked) and plain
// notes. entries: [{kind: "caption"|"item"|"separator"|"none", id, name, suffix, enabled, checked}].
Popup {
    id: menu
    property var entries: []
    signal chosen(string id)
    padding: 6
    margins: 8
    focus: true // Escape closes it
    width: Math.max(parent ? parent.width : 0, list.implicitWidth + 2 * padding)
    height: Math.min(list.implicitHeight + 2 * padding, 420)
    // Under its opener, or over it when there is more room above; a list
    // taller than the room is cut to it and scrolls, its scroll bar shown.
    onAboutToShow: {
        const windowHeight = parent.Window.height
        const top = parent.mapToItem(null, 0, 0).y
        const below = windowHeight - top - parent.height - 4 - margins
        const above = top - 4 - margins
        const wanted = Math.min(list.implicitHeight + 2 * padding, 420)
        y = below >= wanted || below >= above ? parent.height + 4 : -4 - Math.min(wanted, above)
    }
    background: Rectangle {
        radius: 10
        color: Theme.mwCardBg
        border.color: Theme.mwCardBorder
        SoftShadow { radius: 10; blur: 10; offsetY: 3; strength: 0.1 }
    }
    // The menu's size comes from its list before it opens: the list's id makes
    // this deferred property immediate, as it has to be.
    // qmllint disable deferred-property-id
    contentItem: Flickable {
        // qmllint enable deferred-property-id
        clip: true
        contentHeight: list.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            objectName: "menuScrollBar"
            policy: size < 1 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        // As wide as its widest entry; highlights and separators span the menu.
        Column {
            id: list
            Repeater {
                model: menu.entries
                Item {
                    id: entry
                    required property var modelData
                    readonly property string kind: modelData.kind
                    objectName: kind === "item" ? "choice_" + modelData.id : ""
                    width: implicitWidth
                    implicitWidth: content.implicitWidth + 24
                    implicitHeight: kind === "separator" ? 9 : content.implicitHeight + 10
                    height: implicitHeight
                    Rectangle {
                        visible: entry.kind === "separator"
                        anchors.verticalCenter: parent.verticalCenter
                        width: menu.availableWidth
                        height: 1
                        color: Theme.mwCardBorder
                    }
                    Rectangle {
                        width: menu.availableWidth
                        height: parent.height
                        radius: 6
                        visible: entry.kind === "item" && area.containsMouse && entry.modelData.enabled
                        color: Theme.mwCardHover
                    }
                    Row {
                        id: content
                        visible: entry.kind !== "separator"
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 6
                        TextLabel {
                            width: Math.min(implicitWidth, 320)
                            elide: Text.ElideRight
                            text: entry.modelData.name || ""
                            size: entry.kind === "caption" ? 12 : 14
                            font.weight: entry.kind === "caption" ? Font.DemiBold : Font.Normal
                            color: entry.kind === "item" && entry.modelData.enabled ? Theme.mwPrimary
                                                                                     : Theme.mwSecondary
                        }
                        TextLabel {
                            visible: text.length > 0
                            text: entry.modelData.suffix || ""
                            size: 14
                            color: Theme.mwSecondary
                        }
                        Symbol {
                            visible: entry.modelData.checked === true
                            anchors.verticalCenter: parent.verticalCenter
                            name: "checkmark"
                            size: 13
                            weight: 2.4
                            color: Theme.mwPrimary
                        }
                    }
                    MouseArea {
                        id: area
                        width: menu.availableWidth
                        height: parent.height
                        hoverEnabled: true
                        enabled: entry.kind === "item" && entry.modelData.enabled
                        onClicked: {
                            menu.close()
                            menu.chosen(entry.modelData.id)
                        }
                    }
                }
            }
        }
    }
}
