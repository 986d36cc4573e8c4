import QtQuick
import QtTest
import Parlino.MainWindow

// The history card's layouts: success, failure and its re-recognition
// states, a long Chinese text, a record without a recording.
Item {
    id: top
    width: 700
    height: 900

    Component {
        id: cardComponent
        HistoryCard {
            width: 636
            dateLabel: "今天"
            timeLabel: "09:05"
            durationLabel: "2:05"
            text: "明天上午十点开会"
            status: "success"
            hasAudio: true
        }
    }

    TestCase {
        name: "HistoryCard"
        when: windowShown

        function make(props) {
            const card = createTemporaryObject(cardComponent, top, props || {})
            verify(card !== null)
            return card
        }
        function part(card, name) {
            const found = findChild(card, name)
            verify(found !== null, "no " + name)
            return found
        }
        function shown(card, name) {
            const item = part(card, name)
            return item.visible && item.width > 0
        }
        function labelOf(item) {
            for (let i = 0; i < item.children.length; ++i)
                if (item.children[i].text !== undefined)
                    return item.children[i].text
            return ""
        }

        function test_layouts_data() {
            return [
                { tag: "success", props: {}, visible: ["playButton", "copyButton", "recordText", "durationLabel", "deleteButton"],
                  hidden: ["failureBadge", "retryButton", "retryingIndicator"] },
                { tag: "failure", props: { status: "error", text: "" },
                  visible: ["failureBadge", "retryButton", "deleteButton"], hidden: ["playButton", "copyButton", "recordText", "retryingIndicator"],
                  badge: "识别失败", retry: "重新识别", retryEnabled: true },
                { tag: "retry failed", props: { status: "error", text: "", retryFailed: true },
                  visible: ["failureBadge", "retryButton"], hidden: ["retryingIndicator"], badge: "重试失败", retry: "再试一次", retryEnabled: true },
                { tag: "retrying", props: { status: "error", text: "", retrying: true },
                  visible: ["retryingIndicator", "retryButton"], hidden: ["failureBadge"], retryEnabled: false },
                { tag: "failure without recording", props: { status: "error", text: "", hasAudio: false },
                  visible: ["retryButton"], hidden: [], retry: "重新识别", retryEnabled: false },
                { tag: "no duration", props: { durationLabel: "" }, visible: ["playButton"], hidden: ["durationLabel"] },
            ]
        }
        function test_layouts(data) {
            const card = make(data.props)
            tryCompare(card, "opacity", 1)
            data.visible.forEach(n => verify(shown(card, n), n + " should show"))
            data.hidden.forEach(n => verify(!shown(card, n), n + " should not show"))
            if (data.badge)
                compare(labelOf(part(card, "failureBadge")), data.badge)
            if (data.retry)
                compare(labelOf(part(card, "retryButton")), data.retry)
            if (data.retryEnabled !== undefined)
                compare(part(card, "retryButton").enabled, data.retryEnabled)
        }

        // A successful record without a recording: a faint play symbol that does nothing.
        function test_noRecording() {
            const card = make({ hasAudio: false })
            const play = part(card, "playButton")
            verify(!play.enabled)
            let requests = 0
            card.playRequested.connect(() => ++requests)
            mouseClick(play)
            compare(requests, 0)
            fuzzyCompare(play.ink.a, 0.3, 0.01)
        }

        // A long Chinese text wraps inside the card; the top row keeps its place.
        function test_longChineseText() {
            const longText = "今天下午我们在会议室讨论了下一季度的产品路线图，".repeat(12)
            const brief = make()
            const card = make({ text: longText })
            const text = part(card, "recordText")
            verify(text.lineCount > 4, "lines: " + text.lineCount)
            verify(text.width <= card.width - 40)
            tryVerify(() => card.implicitHeight > brief.implicitHeight + 3 * 15, 5000, card.implicitHeight + " vs " + brief.implicitHeight + " text " + text.implicitHeight + " " + text.height)
            const del = part(card, "deleteButton")
            verify(del.mapToItem(card, 0, 0).x + del.width <= card.width - 20 + 0.5)
        }

        // A failed card sits in the list with the same inset as the others.
        function test_failedCardPadding() {
            const success = make()
            const failure = make({ status: "error", text: "" })
            const edges = card => {
                const del = part(card, "deleteButton")
                const at = del.mapToItem(card, 0, 0)
                return { right: card.width - at.x - del.width, left: part(card, "dateLabel").mapToItem(card, 0, 0).x }
            }
            compare(edges(success).left, 20)
            compare(edges(failure).left, 20)
            compare(edges(failure).right, edges(success).right)
        }

        function test_buttonsReport() {
            const card = make()
            const seen = []
            card.playRequested.connect(() => seen.push("play"))
            card.copyRequested.connect(() => seen.push("copy"))
            card.deleteRequested.connect(() => seen.push("delete"))
            mouseClick(part(card, "playButton"))
            mouseClick(part(card, "copyButton"))
            mouseClick(part(card, "deleteButton"))
            compare(seen, ["play", "copy", "delete"])
            const failed = make({ status: "error", text: "" })
            let retries = 0
            failed.retryRequested.connect(() => ++retries)
            mouseClick(part(failed, "retryButton"))
            compare(retries, 1)
        }

        // Staggered fade-in: at once for the first card, 0.6 s at most.
        function test_appearDelay_data() {
            return [ { tag: "first", index: 0, delay: 0 }, { tag: "eleventh", index: 10, delay: 300 },
                     { tag: "far down", index: 57, delay: 600 } ]
        }
        function test_appearDelay(data) {
            compare(make({ index: data.index }).appearDelay, data.delay)
        }
    }
}
