import QtQuick
import QtQuick.Layouts
import Parlino.MainWindow

// The main window: the sidebar beside the page it selects. Only the selected
// page exists; it is built anew on every visit.
Item {
    id: root
    required property MainWindowViewModel viewModel

    // The background is the window's own colour, which each frame clears
    // to before it draws: a rectangle over the whole window would be
    // rasterised again at every frame of the mascot's blink (a quarter of
    // such a frame's cost through the software rasteriser).
    Binding {
        target: root.Window.window
        property: "color"
        value: Theme.mwBgContent
        when: root.Window.window !== null
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        SidebarView {
            objectName: "sidebar"
            Layout.fillHeight: true
            Layout.preferredWidth: 220
            model: root.viewModel.sidebar
            items: root.viewModel.items
            selection: root.viewModel.selection
            onSelected: raw => root.viewModel.selection = raw
        }
        Loader {
            id: page
            objectName: "page"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: 680
            // Drawn into an image of its own, redrawn only when the page
            // changes: a frame of the mascot's blink draws the whole window
            // again, and the page as one image costs little of it.
            layer.enabled: true
        }
    }

    // A text field's caret stops blinking ten seconds after the last input
    // in the window, so that a focused field left alone draws no frames.
    InputActivity {
        id: typing
        objectName: "caretActivity"
        window: root.Window.window
        idleAfter: 10000
    }
    CaretRest {
        objectName: "caretRest"
        resting: !typing.recent
    }

    // Builds the selected page anew, with a fresh view model.
    function loadPage() {
        const raw = root.viewModel.selection
        const model = root.viewModel.makePageModel()
        switch (raw) {
        case "home":
            page.setSource("HomeView.qml", { objectName: "homePage", viewModel: model })
            break
        case "account":
            page.setSource("AccountView.qml", { objectName: "accountPage", viewModel: model })
            break
        case "history":
            page.setSource("HistoryView.qml", { objectName: "historyPage", viewModel: model })
            break
        case "hotWords":
            page.setSource("HotWordsView.qml", { objectName: "hotWordsPage", viewModel: model })
            break
        case "advanced":
            page.setSource("SettingsView.qml", { objectName: "advancedPage", viewModel: model })
            break
        }
    }
    Connections {
        target: root.viewModel
        function onSelectionChanged() { root.loadPage() }
    }
    Component.onCompleted: loadPage()
}
