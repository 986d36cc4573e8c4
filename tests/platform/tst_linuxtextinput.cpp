/*
 * Checks the decisions behind putting text into other applications with plain values, so these
 * tests need no live window or accessible element: window class to paste shortcut, AT-SPI role and
 * flags to field role, toolkit name to text length. Each is a table whose _data slot feeds the
 * test of the same name. The last test is different: it runs a real AtspiThread and depends on
 * timing, with one long call blocking the queue while others time out behind it.
 */
#include "TestEnvironment.h"
#include "platform/linux/AtspiTextElement.h"
#include "platform/linux/AtspiThread.h"
#include "platform/linux/X11ActiveWindow.h"

#include <QTest>
#include <QThread>

#include <QCoroTask>

#include <atomic>

#include <atspi/atspi.h>

// Lets the type travel through the QVariant cells of the test tables. It has to stand at global
// scope, before the first addColumn or QFETCH that uses it.
Q_DECLARE_METATYPE(X11ActiveWindow::PasteKeys)
Q_DECLARE_METATYPE(std::optional<FieldRole>)

class TestLinuxTextInput : public QObject
{
    Q_OBJECT
private slots:
    void pasteShortcut_data()
    {
        using Keys = X11ActiveWindow::PasteKeys;
        QTest::addColumn<QString>("wmInstance");
        QTest::addColumn<QString>("wmClass");
        QTest::addColumn<Keys>("keys");
        QTest::newRow("GNOME Terminal pastes with Ctrl+Shift+V")
            << "gnome-terminal-server" << "Gnome-terminal" << Keys::ctrlShiftV;
        QTest::newRow("Konsole pastes with Ctrl+Shift+V") << "konsole" << "konsole" << Keys::ctrlShiftV;
        QTest::newRow("kitty pastes with Ctrl+Shift+V") << "kitty" << "kitty" << Keys::ctrlShiftV;
        // Ctrl+Shift+V reaches these as a literal ^V.
        QTest::newRow("xterm pastes with Shift+Insert") << "xterm" << "XTerm" << Keys::shiftInsert;
        QTest::newRow("uxterm pastes with Shift+Insert") << "uxterm" << "UXTerm" << Keys::shiftInsert;
        QTest::newRow("urxvt pastes with Shift+Insert") << "urxvt" << "URxvt" << Keys::shiftInsert;
        QTest::newRow("a text editor pastes with Ctrl+V") << "gnome-text-editor" << "Gnome-text-editor" << Keys::ctrlV;
        QTest::newRow("a browser pastes with Ctrl+V") << "Navigator" << "firefox" << Keys::ctrlV;
    }

    void pasteShortcut()
    {
        QFETCH(QString, wmInstance);
        QFETCH(QString, wmClass);
        QFETCH(X11ActiveWindow::PasteKeys, keys);
        // Only the two class strings are filled in; the choice of keys has to follow from them.
        X11ActiveWindow window;
        window.wmInstance = wmInstance;
        window.wmClass = wmClass;
        QCOMPARE(window.pasteKeys(), keys);
    }

    void textRole_data()
    {
        QTest::addColumn<int>("atspiRole");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<bool>("multiLine");
        QTest::addColumn<bool>("search");
        // Optional, so that "no text field" is a result of its own and not one of the roles.
        QTest::addColumn<std::optional<FieldRole>>("role"); // none: no text field
        const std::optional<FieldRole> none;
        QTest::newRow("entry") << int(ATSPI_ROLE_ENTRY) << true << false << false
                               << std::optional(FieldRole::textField);
        // Differs from the row above only in the search flag, which turns a text field into a
        // search field.
        QTest::newRow("search entry") << int(ATSPI_ROLE_ENTRY) << true << false << true
                                      << std::optional(FieldRole::searchField);
        QTest::newRow("Qt line edit") << int(ATSPI_ROLE_TEXT) << true << false << false
                                      << std::optional(FieldRole::textField);
        // ATSPI_ROLE_TEXT covers both kinds of field, so the multi-line flag decides: the Qt line
        // edit above is a textField, this one a textArea.
        QTest::newRow("multi-line text") << int(ATSPI_ROLE_TEXT) << true << true << false
                                         << std::optional(FieldRole::textArea);
        // A paragraph is a textArea even without the multi-line flag.
        QTest::newRow("editable paragraph") << int(ATSPI_ROLE_PARAGRAPH) << true << false << false
                                            << std::optional(FieldRole::textArea);
        QTest::newRow("editable document") << int(ATSPI_ROLE_DOCUMENT_TEXT) << true << true << false
                                           << std::optional(FieldRole::textArea);
        QTest::newRow("editable combo box") << int(ATSPI_ROLE_COMBO_BOX) << true << false << false
                                            << std::optional(FieldRole::comboBox);
        // Being editable is required but not enough: this combo box and the read-only entry lack
        // it, while the push button has it and still is no text field.
        QTest::newRow("combo box that cannot be edited") << int(ATSPI_ROLE_COMBO_BOX) << false << false << false << none;
        QTest::newRow("read-only entry") << int(ATSPI_ROLE_ENTRY) << false << false << false << none;
        QTest::newRow("editable push button") << int(ATSPI_ROLE_PUSH_BUTTON) << true << false << false << none;
    }

    void textRole()
    {
        QFETCH(int, atspiRole);
        QFETCH(bool, editable);
        QFETCH(bool, multiLine);
        QFETCH(bool, search);
        QFETCH(std::optional<FieldRole>, role);
        QVERIFY(AtspiTextElement::fieldRole(atspiRole, editable, multiLine, search) == role);
    }

    void insertLength_data()
    {
        QTest::addColumn<QString>("toolkit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("length");
        // Chosen so that the three ways of counting differ. The two Chinese characters, "ok", two
        // spaces and the emoji make 7 characters. In UTF-16 the emoji takes two units, giving 8.
        // In UTF-8 it is 6 + 1 + 2 + 1 + 4 = 14 bytes.
        const QString mixed = QStringLiteral("中文 ok 😀");
        QTest::newRow("Qt counts 16-bit units") << "Qt" << mixed << 8;
        QTest::newRow("GTK counts bytes") << "GTK" << mixed << 14;
        QTest::newRow("GAIL counts bytes") << "GAIL" << mixed << 14;
        QTest::newRow("other toolkits count characters") << "Gecko" << mixed << 7;
    }

    void insertLength()
    {
        QFETCH(QString, toolkit);
        QFETCH(QString, text);
        QFETCH(int, length);
        QCOMPARE(AtspiTextElement::insertLength(toolkit, text), length);
    }

    // One call stuck in a slow application: the calls queued behind it whose
    // callers gave up meanwhile never run, so the next lookup waits for the
    // stuck call only, not for every abandoned one after it as well.
    void callsNobodyWaitsForAreDropped()
    {
        using namespace std::chrono_literals;
        AtspiThread thread;
        // The stuck call is posted, not called: a call whose caller gives up
        // before the thread reaches it (a slow machine) is rightly never run.
        std::atomic<bool> stuck {false};
        // Holds the thread for 1.5 seconds; the flag is set first, so the test can tell that the
        // call is running and not just queued.
        thread.post([&stuck] {
            stuck = true;
            QThread::msleep(1500);
        });
        // Without this wait the calls below could reach the thread before it is blocked, and would
        // then run.
        QTRY_VERIFY(stuck.load());
        std::atomic<int> abandonedRan {0};
        // Each caller gives up after 50 ms, so all three are abandoned after about 150 ms, well
        // within the 1500 ms for which the thread is blocked.
        for (int i = 0; i < 3; ++i) {
            QCoro::Task<std::optional<int>> call = thread.call<int>(
                [&abandonedRan] {
                    ++abandonedRan;
                    QThread::msleep(1500);
                    return 2;
                },
                50ms);
            // An empty result is the timeout; had the call run in time, it would have been 2.
            QCOMPARE(QCoro::waitFor(std::move(call)), std::nullopt);
        }
        // The limit is generous enough for the rest of the stuck call and a slow machine. The 3
        // would come back even if the abandoned calls had run first, taking 4.5 seconds more, so
        // it is the counter below that proves they were dropped.
        QCOMPARE(QCoro::waitFor(thread.call<int>([] { return 3; }, 10000ms)), std::optional(3));
        // The last call was queued behind the three, so with its answer here they are no longer
        // pending and zero is final.
        QCOMPARE(abandonedRan.load(), 0);
    }
};

PARLINO_TEST_GUILESS_MAIN(TestLinuxTextInput)
#include "tst_linuxtextinput.moc"
