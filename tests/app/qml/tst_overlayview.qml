import QtQuick
import QtTest
import Parlino.Overlay
import Parlino.OverlayTesting

Item {
    id: top
    width: 900
    height: 200

    readonly property OverlayViewModel model: OverlayStates.model
    OverlayView {
        id: view
        anchors.fill: parent
        viewModel: model
    }

    TestCase {
        id: test
        name: "OverlayView"
        when: windowShown

        readonly property color textPrimary: Qt.rgba(0.114, 0.114, 0.122, 1)

        function textColor(opacity) {
            return Qt.rgba(textPrimary.r, textPrimary.g, textPrimary.b, opacity)
        }
        function compareColor(actual, expected, what) {
            const a = Qt.color(actual), e = Qt.color(expected)
            verify(Math.abs(a.r - e.r) < 0.005 && Math.abs(a.g - e.g) < 0.005 && Math.abs(a.b - e.b) < 0.005
                   && Math.abs(a.a - e.a) < 0.005, what + ": " + a + " is not " + e)
        }
        // The item of that name on the pill: every state's content is made
        // once, so several may carry the name; the shown one counts.
        function child(name) {
            const named = findChildren(view, name)
            const shown = named.filter(item => item.visible)
            const found = shown.length > 0 ? shown[0] : named[0]
            verify(found !== undefined, "no " + name)
            return found
        }
        function pill() { return child("pill") }
        // Every animation runs at a tenth of its duration, except the
        // width's spring, which tests wait for.
        readonly property real fast: 0.1

        // The contents on the pill have finished fading in or out.
        function contentsSettled() {
            const slots = child("contents").children
            for (let i = 0; i < slots.length; ++i) {
                if (slots[i].visible && slots[i].opacity !== 1)
                    return false
            }
            return true
        }
        // Shows a state and waits until the pill has grown to its content.
        function show(kind, text, wrong) {
            OverlayStates.set(model, kind, text || "", wrong === undefined ? null : wrong)
            tryVerify(() => child("pillGroup").opacity === 1 || !model.showsPill, 1000)
            tryVerify(contentsSettled, 1000, "contents still fading")
            tryVerify(() => pill().width === model.pillWidth, 2000,
                      "pill " + pill().width + " wide, content " + model.pillWidth)
        }

        function initTestCase() {
            Motion.scale = fast
        }
        function init() {
            Motion.scale = fast
            OverlayStates.setInset(model, 12)
            OverlayStates.setAskAI(model, false)
            OverlayStates.setLevels(model, [0, 0, 0, 0, 0, 0, 0, 0])
            OverlayStates.setSeconds(model, 0)
            OverlayStates.resetCounts()
            OverlayStates.set(model, "hidden", "", null)
            // Hidden, with the width back at its narrowest.
            tryVerify(() => child("pillGroup").opacity === 0 && model.pillWidth === 44 && pill().width === 44, 1000)
        }

        function test_stateGeometry_data() {
            return [
                { tag: "recording: waveform and time", kind: "recording", text: "",
                  parts: [13, 40, 12, "elapsed", 13], texts: [["elapsed", "0:00", 1]] },
                { tag: "processing: spinner and label", kind: "processing", text: "",
                  parts: [18, 13, 7, "statusLabel", 18], texts: [["statusLabel", "识别中…", -1]] },
                { tag: "AI processing: symbol and label", kind: "aiProcessing", text: "",
                  parts: [18, 12, 7, "statusLabel", 18], texts: [] },
                { tag: "error: badge and message", kind: "error", text: "麦克风不可用",
                  parts: [16, 28, 10, "errorText", 16], texts: [] },
                { tag: "cancelled notice", kind: "cancelled", text: "",
                  parts: [16, "notice", 16], texts: [["notice", "已取消", 0.55]] },
                { tag: "no-speech notice", kind: "noSpeech", text: "",
                  parts: [16, "notice", 16], texts: [["notice", "小柚好像没听见", 0.55]] },
                { tag: "device switched notice", kind: "deviceSwitched", text: "USB 麦克风",
                  parts: [16, "notice", 16], texts: [["notice", "已切换至 USB 麦克风", 0.8]] },
                { tag: "no target: copy button and preview", kind: "noTarget", text: "没有输入框的文字",
                  parts: [6, "copyButton", 12, "preview", 16], texts: [["preview", "没有输入框的文字", 0.55]] },
                { tag: "not whole: copy button, notice and preview", kind: "notWhole", text: "只进去一半的文字",
                  parts: [6, "copyButton", 12, "notice", 12, "preview", 16],
                  texts: [["notice", "没有完整输入", 1], ["preview", "只进去一半的文字", 0.55]] },
                { tag: "suggestion: add, text and cancel", kind: "hotWordSuggestion", text: "热词", wrong: "错字",
                  parts: [6, "addButton", 12, "suggestion", 12, 11, 12], texts: [["suggestion", "错字→热词", 0.55]] }
            ]
        }
        function test_stateGeometry(data) {
            show(data.kind, data.text, data.wrong)
            let expected = 0
            for (const part of data.parts)
                expected += typeof part === "number" ? part : child(part).width
            expected = Math.max(expected, 44)
            tryVerify(() => Math.abs(pill().width - expected) < 0.5, 1500,
                      "pill " + pill().width + " wide, content " + expected)
            compare(model.pillWidth, expected)
            compare(pill().height, 38)
            compare(pill().radius, 19)
            compareColor(pill().color, "white", "pill fill")
            compareColor(pill().border.color, Qt.rgba(1, 1, 1, 0.6), "outline")
            compare(pill().border.width, 0.5)
            const box = pill().mapToItem(view, 0, 0, pill().width, pill().height)
            fuzzyCompare(box.x + box.width / 2, view.width / 2, 0.5)
            fuzzyCompare(view.height - (box.y + box.height), 12, 0.5)
            for (const [name, text, opacity] of data.texts) {
                compare(child(name).text, text)
                compare(child(name).font.family, "Noto Sans CJK SC")
                compare(child(name).font.pixelSize, 13)
                compare(child(name).textFormat, Text.PlainText)
                if (opacity >= 0)
                    compareColor(child(name).color, textColor(opacity), name)
            }
        }

        function test_waveformBars_data() {
            return [
                { tag: "silence is a short faint bar", level: 0, height: 4, opacity: 0.18 },
                { tag: "a negative level is silence", level: -0.5, height: 4, opacity: 0.18 },
                { tag: "a level of 0.7 is 9.8 high at 0.63", level: 0.7, height: 9.8, opacity: 0.63 },
                { tag: "above 0.7 the bar is at 0.75", level: 0.71, height: 9.94, opacity: 0.75 },
                { tag: "full level is 14 high", level: 1, height: 14, opacity: 0.75 }
            ]
        }
        function test_waveformBars(data) {
            show("recording")
            OverlayStates.setLevels(model, [0, 0, 0, 0, 0, 0, 0, data.level])
            const waveform = child("waveform")
            compare(waveform.width, 37)
            const bar = waveform.children[7]
            tryVerify(() => Math.abs(bar.height - data.height) < 0.01, 1500, "bar " + bar.height)
            compare(bar.width, 2)
            tryVerify(() => Math.abs(bar.color.a - data.opacity) < 0.005, 1500, "opacity " + bar.color.a)
        }

        function test_remainingTime_data() {
            return [
                { tag: "6 s left shows no hint", seconds: 294, shown: false },
                { tag: "5 s left shows the hint", seconds: 295, shown: true, text: "剩 5s" },
                { tag: "the last second shows the hint", seconds: 299, shown: true, text: "剩 1s" }
            ]
        }
        function test_remainingTime(data) {
            show("recording")
            OverlayStates.setSeconds(model, data.seconds)
            const hint = child("remaining")
            tryCompare(hint, "visible", data.shown, 1000)
            if (data.shown) {
                compare(hint.text, data.text)
                compareColor(hint.color, textColor(0.45), "hint")
            }
        }

        function test_askAILook() {
            OverlayStates.setAskAI(model, true)
            show("processing")
            compare(pill().border.width, 1.5)
            compareColor(pill().border.color, "white", "Ask AI outline")
            const glows = findChildren(view, "askAIGlow")
            compare(glows.length, 3)
            for (let i = 0; i < glows.length; ++i) {
                verify(glows[i].visible)
                compare(glows[i].height, [41, 40, 39][i])
                fuzzyCompare(glows[i].width, pill().width + [3, 2, 1][i], 0.01)
            }
            OverlayStates.setAskAI(model, false)
            compare(pill().border.width, 0.5)
            for (const glow of findChildren(view, "askAIGlow"))
                verify(!glow.visible)
        }

        function findChildren(item, name) {
            let out = []
            for (let i = 0; i < item.children.length; ++i) {
                if (item.children[i].objectName === name)
                    out.push(item.children[i])
                out = out.concat(findChildren(item.children[i], name))
            }
            return out
        }

        function test_shimmerWhileTheServiceWorks_data() {
            return [
                { tag: "recording", kind: "recording", shimmer: 0 },
                { tag: "processing", kind: "processing", shimmer: 1 },
                { tag: "AI processing", kind: "aiProcessing", shimmer: 1 },
                { tag: "error", kind: "error", shimmer: 0 }
            ]
        }
        function test_shimmerWhileTheServiceWorks(data) {
            show(data.kind, "x")
            tryCompare(child("shimmer"), "opacity", data.shimmer, 1000)
        }

        function test_hidingShrinksThePillAndResetsItsWidth() {
            show("error", "一条比较长的错误消息")
            verify(model.pillWidth > 100)
            OverlayStates.set(model, "success", "delivered", null)
            const group = child("pillGroup")
            tryCompare(group, "opacity", 0, 1000)
            compare(group.scale, 0.75)
            tryCompare(model, "pillWidth", 44, 1000)
        }

        function test_copyOnceThenTheCopiedLook() {
            show("noTarget", "文字")
            const button = child("copyButton")
            mouseClick(button)
            compare(OverlayStates.copies, 1)
            tryVerify(() => !button.visible, 1000)
            mouseClick(button)
            compare(OverlayStates.copies, 1)
            const done = child("confirmationText")
            compare(done.text, "已复制到剪贴板")
            compareColor(done.color, textColor(0.8), "copied")
            tryVerify(() => Math.abs(pill().width - (16 + 12 + 8 + done.width + 16)) < 0.5, 1500)
        }

        function test_cancelKeepsTheLookUntilThePillHides() {
            show("hotWordSuggestion", "热词", "")
            mouseClick(child("cancelButton"))
            compare(OverlayStates.cancels, 1)
            compare(OverlayStates.adds, 0)
            verify(child("addButton").visible)
        }

        // While the pill appears or hides it is drawn into one layer (for the
        // blur); the Ask AI glow, blur included, lies inside it.
        function test_theAnimationLayerHoldsTheGlow() {
            OverlayStates.setAskAI(model, true)
            show("processing")
            const group = child("pillGroup")
            const glows = findChildren(view, "askAIGlow")
            compare(glows.length, 3)
            for (const glow of glows) {
                const r = glow.mapToItem(group, 0, 0, glow.width, glow.height)
                const blur = 2 * glow.blurRadius
                verify(r.x - blur >= 0 && r.y - blur >= 0 && r.x + r.width + blur <= group.width
                       && r.y + r.height + blur <= group.height,
                       "glow " + JSON.stringify(r) + " with blur " + blur + " outside " + group.width + "×" + group.height)
            }
        }

        function test_aSuggestionRightAfterAnAddedOneOffersItsButtons() {
            show("hotWordSuggestion", "甲", null)
            mouseClick(child("addButton"))
            compare(OverlayStates.adds, 1)
            tryVerify(() => !child("addButton").visible, 1000)
            show("hotWordSuggestion", "乙", null)
            tryVerify(() => {
                const buttons = findChildren(view, "addButton").filter(b => b.visible)
                return buttons.length === 1 && buttons[0].enabled
            }, 1000)
            compare(child("suggestion").text, "乙")
        }
    }
}
