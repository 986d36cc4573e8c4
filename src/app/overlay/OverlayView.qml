import QtQuick
import Qt5Compat.GraphicalEffects as Effects
import Parlino.Overlay

// The whole panel: the pill at the bottom centre, the rest see-through.
Item {
    id: root
    required property var viewModel
    property real pillWidth: Theme.pillMinWidth
    property bool showPill: false
    property bool springWidth: true
    // 0 while hidden, 1 while shown; drives the show and hide animation.
    property real shown: 0
    property bool animateShown: true
    Behavior on shown {
        enabled: root.animateShown
        NumberAnimation { duration: root.showPill ? Motion.showPill : Motion.hidePill; easing.type: Easing.OutQuad }
    }
    // Where the show animation stands after its first frame (16 ms): the
    // first frame drawn already shows the pill, never a blank one.
    readonly property real firstShowStep: {
        const t = Math.min(1, 16 / Math.max(1, Motion.showPill))
        return 1 - (1 - t) * (1 - t)
    }

    readonly property bool pillVisible: viewModel.showsPill
    onPillVisibleChanged: {
        if (pillVisible) {
            widthReset.stop()
            if (shown === 0) {
                animateShown = false
                shown = firstShowStep
                animateShown = true
            }
            showPill = true
            shown = 1
        } else {
            showPill = false
            shown = 0
            widthReset.restart()
        }
    }
    // The pill grows from its narrowest each time it appears again.
    Timer {
        id: widthReset
        interval: Motion.widthResetDelay
        onTriggered: root.setWidth(Theme.pillMinWidth, false)
    }

    function setWidth(width, animated) {
        springWidth = animated
        pillWidth = width
        springWidth = true
        viewModel.pillWidth = width
    }

    // Widest of the contents on the pill (one fading out, one fading in).
    readonly property real contentWidth: {
        let width = 0
        for (let i = 0; i < contents.children.length; ++i)
            width = Math.max(width, contents.children[i].implicitWidth)
        return width
    }
    readonly property real targetWidth: Math.max(contentWidth, Theme.pillMinWidth)
    onTargetWidthChanged: setWidth(targetWidth, true)
    Behavior on pillWidth {
        enabled: root.springWidth
        SpringAnimation { spring: Motion.widthSpring; damping: Motion.widthDamping; epsilon: 0.25 }
    }

    // Where nothing composites transparency the window is clipped to the
    // pill; an opaque backdrop keeps the fading pill from turning black.
    Rectangle {
        anchors.fill: parent
        visible: !root.viewModel.compositing
        color: Theme.pillBgColor
    }

    // The pill with its halo, shadow and glow. While it appears or hides it
    // is drawn into one layer (for the blur), so the layer reaches
    // Theme.effectRoom beyond the pill on every side.
    Item {
        id: pillGroup
        objectName: "pillGroup"
        width: root.pillWidth + 2 * Theme.effectRoom
        height: Theme.pillHeight + 2 * Theme.effectRoom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: root.viewModel.pillBottomInset - Theme.effectRoom
        opacity: root.shown
        scale: Theme.hiddenScale + (1 - Theme.hiddenScale) * root.shown
        enabled: root.showPill
        layer.enabled: root.shown < 1
        layer.effect: Effects.FastBlur {
            radius: Theme.hiddenBlur * 2 * (1 - root.shown)
            transparentBorder: true
        }

        Item {
            id: pillBody
            x: Theme.effectRoom
            y: Theme.effectRoom
            width: root.pillWidth
            height: Theme.pillHeight
            readonly property bool askAI: root.viewModel.isAskAIMode

            // Shadow under the pill, drawn as soft rings.
            Repeater {
                model: 6
                Rectangle {
                    readonly property real spread: Theme.shadowRadius * (index + 1) / 6
                    x: -spread
                    y: Theme.shadowOffsetY - spread
                    width: pillBody.width + 2 * spread
                    height: pillBody.height + 2 * spread
                    radius: height / 2
                    color: Qt.rgba(0, 0, 0, Theme.shadowOpacity / 6)
                }
            }
            Repeater {
                model: Theme.glowLayers
                AskAIGlowLayer {
                    required property var modelData
                    objectName: "askAIGlow"
                    visible: pillBody.askAI && root.showPill
                    anchors.centerIn: parent
                    width: root.pillWidth + modelData.extraWidth
                    height: modelData.height
                    opacity: modelData.opacity
                    blurRadius: modelData.blurRadius
                    animationDuration: modelData.duration
                }
            }
            // The white halo.
            Repeater {
                model: pillBody.askAI ? Theme.haloAskAI : Theme.halo
                Rectangle {
                    required property var modelData
                    x: -modelData[0]
                    y: -modelData[0]
                    width: pillBody.width + 2 * modelData[0]
                    height: pillBody.height + 2 * modelData[0]
                    radius: height / 2
                    color: Qt.rgba(1, 1, 1, modelData[1] / 2)
                }
            }
            Rectangle {
                id: pill
                objectName: "pill"
                anchors.fill: parent
                radius: height / 2
                color: Theme.pillBgColor
                border.color: pillBody.askAI ? Theme.outlineAskAI : Theme.outline
                border.width: pillBody.askAI ? Theme.outlineWidthAskAI : Theme.outlineWidth

                Item {
                    id: contents
                    objectName: "contents"
                    anchors.fill: parent
                }
                PillShimmer {
                    objectName: "shimmer"
                    anchors.fill: parent
                    readonly property bool working: root.viewModel.stateOrdinal === 2 || root.viewModel.stateOrdinal === 3
                    opacity: working ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: Motion.shimmerFade; easing.type: Easing.InOutQuad } }
                }
            }
        }
    }

    Component { id: slot; ContentSlot {} }
    Component { id: recordingContent; RecordingContent {} }
    Component { id: statusContent; StatusContent {} }
    Component { id: errorContent; ErrorContent {} }
    Component { id: noTargetContent; NoTargetContent {} }
    Component { id: cancelledContent; CancelledContent {} }
    Component { id: noticeContent; NoticeText {} }
    Component { id: deviceSwitchedContent; DeviceSwitchedContent {} }
    Component { id: suggestionContent; HotWordSuggestionContent {} }

    // A new content for each new state (case or payload); the old one fades out.
    property int contentKey: -1
    function replaceContent() {
        if (viewModel.contentKey === contentKey)
            return
        contentKey = viewModel.contentKey
        for (let i = 0; i < contents.children.length; ++i)
            contents.children[i].retire()
        const holder = slot.createObject(contents)
        const content = makeContent(holder)
        if (content)
            holder.content = content
        else
            holder.destroy()
    }

    function makeContent(parent) {
        const vm = viewModel
        switch (vm.stateOrdinal) {
        case 1: return recordingContent.createObject(parent, { viewModel: vm })
        case 2: return statusContent.createObject(parent, { showSpinner: true, label: "识别中…" })
        case 3: return statusContent.createObject(parent, { icon: Theme.catIcon, label: vm.aiProcessingLabel })
        case 6: {
            const c = noTargetContent.createObject(parent, { text: vm.displayText })
            c.copy.connect(() => vm.noTargetCopy())
            return c
        }
        case 7: return errorContent.createObject(parent, { text: vm.displayText })
        case 8: return cancelledContent.createObject(parent)
        case 9: return noticeContent.createObject(parent, { text: "小柚好像没听见", level: 0.55 })
        case 10: return deviceSwitchedContent.createObject(parent, { deviceName: vm.displayText })
        case 11: {
            const c = suggestionContent.createObject(parent, { displayText: vm.displayText })
            c.add.connect(() => vm.hotWordAdd())
            c.cancel.connect(() => vm.hotWordCancel())
            return c
        }
        default: return null // hidden, success, copied: nothing
        }
    }

    Connections {
        target: root.viewModel
        function onStateChanged() { root.replaceContent() }
    }
    Component.onCompleted: replaceContent()
}
