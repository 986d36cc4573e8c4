pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Parlino.Controls
import Parlino.Onboarding

// The onboarding window's content: the current page, sliding in from the
// trailing edge, over the page dots (none on the set-up page).
Rectangle {
    id: root
    required property OnboardingViewModel viewModel
    readonly property OnboardingFlow flow: viewModel.flow
    color: Theme.obBg
    implicitWidth: 468
    implicitHeight: 630

    // The window has no title bar: its background moves it.
    WindowDragHandler {}

    Component { id: permissionsPage; PermissionsPage { model: root.viewModel.permissions } }
    Component { id: micPage; TestMicPage { model: root.viewModel.micTest; onAdvance: root.flow.advance() } }
    Component {
        id: shortcutPage
        TestShortcutPage {
            model: root.viewModel.hotKeyTest
            onAdvance: root.flow.advance()
            onSwitchKey: root.flow.goToSetup()
        }
    }
    Component {
        id: setupPage
        SetupShortcutPage { model: root.viewModel.hotKeySetup; onBack: root.flow.backToTest() }
    }
    Component { id: usagePage; UsageGuidePage { hotKey: root.viewModel.hotKey; onAdvance: root.flow.advance() } }
    Component { id: readyPage; ReadyPage { onCompleted: root.flow.finish() } }

    function pageFor(index) {
        return [permissionsPage, micPage, shortcutPage, setupPage, usagePage][index] || readyPage
    }

    Column {
        anchors.fill: parent

        StackView {
            id: stack
            objectName: "pages"
            width: parent.width
            height: parent.height - (dots.visible ? dots.height + 20 : 0)
            clip: true
            initialItem: root.pageFor(root.flow.currentPage)
            replaceEnter: Transition {
                XAnimator { from: stack.width; to: 0; duration: Motion.pageChange; easing.type: Easing.InOutQuad }
            }
            replaceExit: Transition {
                XAnimator { from: 0; to: -stack.width; duration: Motion.pageChange; easing.type: Easing.InOutQuad }
            }
        }

        PageDots {
            id: dots
            objectName: "pageDots"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.flow.dotsVisible
            active: root.flow.activeDot
            onDotClicked: index => root.flow.navigateToDot(index)
        }
    }

    // Where no tray menu offers 退出, the guide does, in its corner.
    ObText {
        objectName: "quitButton"
        anchors.right: parent.right
        anchors.rightMargin: Theme.pagePadding
        y: 12
        visible: root.viewModel.quitOffered
        text: "退出"
        size: 13
        font.weight: Font.DemiBold
        color: Theme.obSecondary
        Accessible.role: Accessible.Button
        Accessible.name: "退出塔维"
        Accessible.onPressAction: root.viewModel.quit()
        MouseArea {
            anchors.fill: parent
            anchors.margins: -6
            cursorShape: Qt.PointingHandCursor
            onClicked: root.viewModel.quit()
        }
    }

    // Our own question for the screen permission, over the whole window.
    ScreenConsentDialog {
        objectName: "consentDialog"
        anchors.fill: parent
        visible: root.viewModel.permissions.consentRequested
        onAnswered: granted => root.viewModel.permissions.answerScreenConsent(granted)
    }

    Connections {
        target: root.flow
        function onCurrentPageChanged() {
            stack.replace(root.pageFor(root.flow.currentPage))
        }
    }
}
