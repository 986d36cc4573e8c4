import QtQuick
import QtTest
import Parlino.MainWindow
import Parlino.MainWindowTesting

// The history page in the window: empty, listed, searched, cleared.
Item {
    id: top
    width: 1000
    height: 800

    Component {
        id: windowView
        MainWindowView { anchors.fill: parent }
    }
    property var view

    TestCase {
        name: "HistoryView"
        when: windowShown

        function child(parentItem, name) {
            const found = findChild(parentItem, name)
            verify(found !== null, "no " + name)
            return found
        }
        function page() { return child(view, "page").item }
        function open(records) {
            Harness.restart()
            Harness.loadHistory(records)
            top.view = createTemporaryObject(windowView, top, { viewModel: Harness.model })
            verify(top.view !== null)
            mouseClick(child(view, "nav_history"))
            tryVerify(() => page() !== null && page().objectName === "historyPage")
            return page()
        }

        function test_emptyHistory() {
            const history = open(0)
            verify(child(history, "emptyState").visible)
            verify(!child(history, "historyList").visible)
        }

        // The count stays that of the whole history while a search narrows the list.
        function test_search() {
            const history = open(14)
            const list = child(history, "historyList")
            verify(list.visible)
            compare(child(list, "recordCount").text, "14")
            history.viewModel.searchQuery = "网络"
            tryCompare(list, "count", 2)
            compare(child(list, "recordCount").text, "14")
            history.viewModel.searchQuery = "火星"
            tryCompare(list, "count", 0)
            verify(child(list, "searchEmptyState").visible)
            verify(child(list, "clearAllButton").visible)
        }

        // Cancel keeps everything; the action empties the history.
        function test_clearAll() {
            const history = open(5)
            const alert = child(view, "clearAlert")
            mouseClick(child(child(history, "historyList"), "clearAllButton"))
            tryCompare(alert, "opened", true)
            mouseClick(child(alert.contentItem, "alertCancel"))
            tryCompare(alert, "visible", false)
            compare(Harness.historyCount(), 5)
            mouseClick(child(child(history, "historyList"), "clearAllButton"))
            tryCompare(alert, "opened", true)
            mouseClick(child(alert.contentItem, "alertAction"))
            tryCompare(history.viewModel, "totalCount", 0)
            compare(Harness.historyCount(), 0)
            verify(child(history, "emptyState").visible)
        }
    }
}
