pragma ComponentBehavior: Bound
import QtQuick
import Qt5Compat.GraphicalEffects as Effects
import Parlino.Overlay

// The whole panel: the pill at the bottom centre, the rest see-through.
Item {
    id: root
    required property OverlayViewModel viewModel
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
        for (let i = 0; i < contents.children.length; ++i) {
            const slot = contents.children[i]
            if (slot.visible)
                width = Math.max(width, slot.implicitWidth)
        }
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
                    required property int index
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

                // One content for each state that shows one, made with the
                // panel: a state change only fades one in and another out.
                Item {
                    id: contents
                    objectName: "contents"
                    anchors.fill: parent
                    readonly property string kind: root.viewModel.kind

                    ContentSlot {
                        kind: "recording"
                        currentKind: contents.kind
                        RecordingContent { viewModel: root.viewModel }
                    }
                    ContentSlot {
                        kind: "processing"
                        currentKind: contents.kind
                        StatusContent { showSpinner: true; label: "识别中…" }
                    }
                    ContentSlot {
                        kind: "aiProcessing"
                        currentKind: contents.kind
                        StatusContent { icon: Theme.catIcon; label: root.viewModel.aiProcessingLabel }
                    }
                    ContentSlot {
                        kind: "noTarget"
                        currentKind: contents.kind
                        NoTargetContent { id: noTargetContent; onCopy: root.viewModel.noTargetCopy() }
                    }
                    ContentSlot {
                        kind: "notWhole"
                        currentKind: contents.kind
                        NoTargetContent {
                            id: notWholeContent
                            notice: "没有完整输入"
                            onCopy: root.viewModel.noTargetCopy()
                        }
                    }
                    ContentSlot {
                        kind: "error"
                        currentKind: contents.kind
                        ErrorContent { id: errorContent }
                    }
                    ContentSlot {
                        kind: "cancelled"
                        currentKind: contents.kind
                        CancelledContent {}
                    }
                    ContentSlot {
                        kind: "noSpeech"
                        currentKind: contents.kind
                        NoticeText { text: "小柚好像没听见"; level: 0.55 }
                    }
                    ContentSlot {
                        kind: "deviceSwitched"
                        currentKind: contents.kind
                        DeviceSwitchedContent { id: deviceSwitchedContent }
                    }
                    ContentSlot {
                        kind: "hotWordSuggestion"
                        currentKind: contents.kind
                        HotWordSuggestionContent {
                            id: suggestionContent
                            onAdd: root.viewModel.hotWordAdd()
                            onCancel: root.viewModel.hotWordCancel()
                        }
                    }
                }
                PillShimmer {
                    objectName: "shimmer"
                    anchors.fill: parent
                    readonly property bool working: root.viewModel.kind === "processing"
                                                    || root.viewModel.kind === "aiProcessing"
                    opacity: working ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: Motion.shimmerFade; easing.type: Easing.InOutQuad } }
                }
            }
        }
    }

    // A new state (case or payload) hands its text to its content, and a
    // new suggestion or text offers its buttons again. The text is copied, not
    // bound: a content fading out keeps what it showed.
    property int contentKey: -1
    function renewContent() {
        if (viewModel.contentKey === contentKey)
            return
        contentKey = viewModel.contentKey
        const vm = viewModel
        switch (vm.kind) {
        case "noTarget":
            noTargetContent.text = vm.displayText
            noTargetContent.copied = false
            break
        case "notWhole":
            notWholeContent.text = vm.displayText
            notWholeContent.copied = false
            break
        case "error":
            errorContent.text = vm.displayText
            break
        case "deviceSwitched":
            deviceSwitchedContent.deviceName = vm.displayText
            break
        case "hotWordSuggestion":
            suggestionContent.displayText = vm.displayText
            suggestionContent.added = false
            break
        }
    }

    Connections {
        target: root.viewModel
        function onStateChanged() { root.renewContent() }
    }
    Component.onCompleted: renewContent()
}
