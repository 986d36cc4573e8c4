import QtQuick
import QtTest
import Parlino.MainWindow
import Parlino.MainWindowTesting

Item {
    id: top
    width: 1000
    height: 900

    // Each test gets a new window's view over a new, signed-out client.
    Component {
        id: windowView
        MainWindowView { anchors.fill: parent }
    }
    property var view

    TestCase {
        id: test
        name: "MainWindowView"
        when: windowShown

        readonly property color primary: Qt.rgba(0.114, 0.114, 0.122, 1)
        readonly property color bgContent: Qt.rgba(0.961, 0.961, 0.969, 1)

        function sameColor(a, b) {
            const x = Qt.color(a), y = Qt.color(b)
            return Math.abs(x.r - y.r) < 0.005 && Math.abs(x.g - y.g) < 0.005 && Math.abs(x.b - y.b) < 0.005
        }
        function child(parentItem, name) {
            const found = findChild(parentItem, name)
            verify(found !== null, "no " + name)
            return found
        }
        function allChildren(item, name, out) {
            out = out || []
            for (let i = 0; i < item.children.length; ++i) {
                const c = item.children[i]
                if (c.objectName === name && c.visible)
                    out.push(c)
                allChildren(c, name, out)
            }
            return out
        }
        function page() { return child(view, "page").item }
        function go(raw) {
            mouseClick(child(view, "nav_" + raw))
            tryCompare(Harness.model, "selection", raw)
            tryVerify(() => page() !== null && page().objectName === raw + "Page")
            return page()
        }
        function texts(item, name) {
            return allChildren(item, name).map(t => t.text)
        }
        function card(name) {
            const c = child(page(), name)
            return { value: child(c, "value").text, unit: child(c, "unit").text }
        }
        function weekday() {
            return ["周日", "周一", "周二", "周三", "周四", "周五", "周六"][new Date().getDay()]
        }
        function type(input, text) {
            input.forceActiveFocus()
            for (const c of text)
                keyClick(c)
        }
        function popupButton(popupName, buttonName) {
            const popup = child(view, popupName)
            return child(popup.contentItem, buttonName)
        }

        function init() {
            Harness.restart()
            top.view = createTemporaryObject(windowView, top, { viewModel: Harness.model })
            verify(top.view !== null)
            tryVerify(() => page() !== null && page().objectName === "homePage")
        }

        // The sidebar: rows, version, and the capsule only when an update waits.
        function test_sidebar() {
            const rows = ["home", "account", "history", "hotWords", "advanced"].map(r => child(view, "nav_" + r).title)
            compare(rows, ["首页", "我的账户", "历史记录", "热词库", "设置"])
            compare(child(view, "versionLabel").text, "v 9.8.7")
            verify(!child(view, "updateCapsule").visible)
            verify(child(view, "nav_home").active)
            verify(sameColor(child(view, "nav_home").color, primary))
        }

        function test_updateAlert_data() {
            return [
                { tag: "with the version", version: "1.5.0", message: "v1.5.0 已就绪，立即安装以体验。" },
                { tag: "without a version", version: "", message: "新版本已就绪，立即安装以体验。" }
            ]
        }
        function test_updateAlert(data) {
            const before = Harness.update.installs
            Harness.update.set(true, data.version)
            const capsule = child(view, "updateCapsule")
            tryVerify(() => capsule.visible && capsule.height > 0)
            waitForRendering(view)
            mouseClick(capsule)
            const alert = child(view, "installAlert")
            tryVerify(() => alert.opened)
            compare(child(alert.contentItem, "alertTitle").text, "发现新版本")
            compare(child(alert.contentItem, "alertMessage").text, data.message)
            mouseClick(popupButton("installAlert", "alertCancel"))
            tryVerify(() => !alert.visible)
            compare(Harness.update.installs, before)
            verify(capsule.visible)

            mouseClick(capsule)
            tryVerify(() => alert.opened)
            compare(child(alert.contentItem, "alertAction").text, "重启并更新")
            mouseClick(popupButton("installAlert", "alertAction"))
            tryCompare(Harness.update, "installs", before + 1)
            tryVerify(() => !alert.visible)
        }

        // The mascot fills its frame; the blink covers lie over its eyes.
        function test_mascot() {
            const mascot = child(view, "mascot")
            compare(mascot.width, 80)
            compare(String(mascot.source), "qrc:/DoduZodiCat.svg")
            const covers = allChildren(mascot, "eyeCover")
            compare(covers.length, 2)
            compare([covers[0].x + covers[0].width / 2, covers[0].y + covers[0].height / 2], [57, 39])
            compare([covers[1].x + covers[1].width / 2, covers[1].y + covers[1].height / 2], [35, 39])
            covers.forEach(c => { compare(c.width, 20); compare(c.height, 13); compare(c.opacity, 0) })
            // Hovering enlarges the logo and turns its outline yellow.
            const logo = child(view, "logo")
            mouseMove(logo, 40, 40)
            tryCompare(logo, "scale", 1.1)
            verify(sameColor(child(logo, "logoOutline").border.color, Qt.rgba(1, 0.8, 0, 1)))
            mouseMove(view, 600, 300)
            tryCompare(logo, "scale", 1.0)
        }

        function test_hotKeyTip() {
            const tips = child(view, "tips")
            const tip = child(tips, "hotKeyTip")
            compare(tips.hotKeyName, "右 Super")
            verify(tip.text.includes(">右 Super<"), tip.text)
            Harness.setHotKey("combo", 49, 0x100000)
            tryCompare(tips, "hotKeyName", "Super+Space")
            verify(tip.text.includes(">Super+Space<"), tip.text)
            Harness.setHotKey("modifier", 54, 0)
            tryCompare(tips, "hotKeyName", "右 Super")
            // One tip: both arrows leave it in place.
            allChildren(tips, "tipArrow").forEach(a => mouseClick(a))
            compare(tips.currentIndex, 0)
        }

        // Only the selected page exists, built anew on every visit.
        function test_pageSwitch() {
            const firstHome = page().viewModel
            go("history").viewModel.searchQuery = "会议"
            tryVerify(() => findChild(view, "homePage") === null)
            go("hotWords")
            compare(go("history").viewModel.searchQuery, "")
            go("advanced")
            go("account")
            const home = go("home")
            verify(home.viewModel !== firstHome)
            // Clicking the active row changes nothing.
            mouseClick(child(view, "nav_home"))
            verify(page() === home)
        }

        function test_home_signedOut() {
            const home = page()
            compare(card("todayMinutesCard"), { value: "0", unit: "分钟" })
            compare(card("todayCharsCard"), { value: "0", unit: "字" })
            compare(card("todaySessionsCard"), { value: "0", unit: "次" })
            compare(card("totalMinutesCard"), { value: "0", unit: "分钟" })
            compare(card("totalCharsCard"), { value: "0", unit: "字" })
            compare(child(child(home, "savedMinutes"), "value").text, "0")
            compare(texts(home, "dayLabel"), ["周一", "周二", "周三", "周四", "周五", "周六", "周日"])
            const bars = allChildren(home, "bar")
            compare(bars.length, 7)
            const labels = allChildren(home, "dayLabel")
            for (let i = 0; i < 7; ++i) {
                compare(bars[i].height, 4)
                const isToday = labels[i].text === weekday()
                verify(sameColor(bars[i].color, isToday ? primary : bgContent), labels[i].text)
            }
            // No characters: the spoken bar is 4 wide, and "0 min" of typing
            // has no bar at all.
            compare(child(home, "voiceBar").width, 4)
            compare(child(home, "typingMinutes").text, "0 min")
            compare(child(home, "typingBar").width, 0)
        }

        // Loading shows what was there; loaded shows the service's figures;
        // a failed fetch keeps them.
        function test_home_loadingLoadedFailed() {
            verify(Harness.account.signIn(Harness.account.freshPhone()))
            verify(Harness.account.dictate(2))
            go("account")
            let home = go("home")
            verify(home.viewModel.fetching)
            compare(card("todaySessionsCard").value, "0")
            tryCompare(home.viewModel, "fetching", false, 10000)
            compare(card("todaySessionsCard"), { value: "2", unit: "次" })
            compare(card("todayCharsCard"), { value: "52", unit: "字" })
            compare(card("todayMinutesCard"), { value: "0.1", unit: "分钟" })
            compare(card("totalCharsCard"), { value: "52", unit: "字" })
            compare(child(child(home, "savedMinutes"), "value").text, "1")
            // Typing time: its bar is the full scale.
            verify(child(home, "typingBar").width > 200)
            const bars = allChildren(home, "bar")
            compare(bars.length, 7)
            compare(bars[6].height, 172)   // the day with the most characters
            compare(bars[0].height, 4)
            // The last day is today, by its weekday name.
            compare(allChildren(home, "dayLabel")[6].text, weekday())
            bars.forEach((b, i) => verify(sameColor(b.color, i === 6 ? primary : bgContent)))

            Harness.account.setReachable(false)
            go("account")
            home = go("home")
            compare(card("todaySessionsCard").value, "2")
            tryCompare(home.viewModel, "fetching", false, 20000)
            compare(card("todaySessionsCard").value, "2")
            compare(card("todayCharsCard").value, "52")
        }

        function test_home_newAccountIsEmpty() {
            verify(Harness.account.signIn(Harness.account.freshPhone()))
            go("account")
            const home = go("home")
            tryCompare(home.viewModel, "fetching", false, 10000)
            compare(card("todaySessionsCard").value, "0")
            const bars = allChildren(home, "bar")
            compare(bars.length, 7)
            bars.forEach(b => compare(b.height, 4))
        }

        function test_account_signedOut() {
            const account = go("account")
            compare(child(account, "phone").text, "---")
            compare(allChildren(account, "deviceName").length, 0)
            verify(child(account, "deleteLink").visible)
        }

        function test_account_removeDevice() {
            const phone = Harness.account.freshPhone()
            verify(Harness.account.signIn(phone))
            verify(Harness.account.signInElsewhere(phone, "desk-2", "书房里那台用了很多年的台式电脑，名字很长很长很长"))
            const account = go("account")
            tryCompare(child(account, "phone"), "text", phone)
            tryVerify(() => allChildren(account, "deviceName").length === 2, 10000)
            const own = child(account, "device_" + Harness.deviceId)
            verify(child(own, "currentBadge").visible)
            verify(!child(own, "removeButton").visible)
            const other = child(account, "device_desk-2")
            verify(!child(other, "currentBadge").visible)
            verify(child(other, "lastSeen").text.startsWith("最后使用："))

            mouseClick(child(other, "removeButton"))
            const alert = child(view, "removeAlert")
            tryVerify(() => alert.opened)
            compare(child(alert.contentItem, "alertTitle").text, "确认移除设备")
            compare(child(alert.contentItem, "alertMessage").text, "移除后该设备需要重新登录")
            mouseClick(popupButton("removeAlert", "alertCancel"))
            tryVerify(() => !alert.visible)
            wait(300)
            compare(allChildren(account, "deviceName").length, 2)

            mouseClick(child(other, "removeButton"))
            tryVerify(() => alert.opened)
            mouseClick(popupButton("removeAlert", "alertAction"))
            tryVerify(() => allChildren(account, "deviceName").length === 1, 10000)
            verify(findChild(account, "device_desk-2") === null)
        }

        function test_account_deleteAccount() {
            const phone = Harness.account.freshPhone()
            verify(Harness.account.signIn(phone))
            const account = go("account")
            mouseClick(child(account, "deleteLink"))
            const panel = child(account, "deletePanel")
            tryVerify(() => panel.visible)
            const send = child(panel, "sendCodeButton")
            const confirm = child(panel, "confirmDeleteButton")
            compare(send.text, "发送验证码")
            verify(!send.enabled)
            verify(!confirm.enabled)

            const phoneInput = child(child(panel, "deletePhone"), "input")
            type(phoneInput, phone)
            compare(account.viewModel.deletePhone, phone)
            tryVerify(() => send.enabled)
            verify(!confirm.enabled)
            mouseClick(send)
            tryVerify(() => send.text.endsWith("s") && send.text !== "发送验证码", 10000)
            verify(!send.enabled)
            const code = Harness.account.codeFor(phone)
            verify(code.length > 0)

            const codeInput = child(child(panel, "deleteCode"), "input")
            type(codeInput, code === "111111" ? "222222" : "111111")
            tryVerify(() => confirm.enabled)
            mouseClick(confirm)
            const error = child(panel, "deleteError")
            tryVerify(() => error.visible && error.text.length > 0, 10000)
            verify(confirm.enabled)
            verify(Harness.loggedIn)

            account.viewModel.deleteCode = code
            mouseClick(confirm)
            tryVerify(() => !Harness.loggedIn, 10000)
            verify(!error.visible)
        }

        function test_account_logout() {
            verify(Harness.account.signIn(Harness.account.freshPhone()))
            const account = go("account")
            mouseClick(child(account, "logoutCard"))
            tryVerify(() => !Harness.loggedIn, 10000)
            tryVerify(() => !child(account, "logoutBusy").visible)
            tryCompare(child(account, "phone"), "text", "---")
        }
    }
}
