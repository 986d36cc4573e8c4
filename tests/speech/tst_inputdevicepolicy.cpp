/*
 * Checks InputDevicePolicy::decide against a table of situations. Qt Test calls decide_data()
 * first, then runs decide() once for each row, which builds the input from the row's first five
 * columns and compares every part of the returned decision with the other columns. The microphones
 * are constants, and the default flag is set per row from a UID. An expected name therefore comes
 * from the device list, or is a fixed text when no device can supply it.
 */
#include "speech/InputDevicePolicy.h"

#include <QTest>

namespace {

AudioInputDevice device(quint32 id, const QString &uid, bool builtIn, bool hardware = true)
{
    // The name is the UID in upper case, so "USB" in a row is a name and "usb" a UID, and mixing
    // them up fails the comparison. The default flag starts false because decide() sets it for
    // each row.
    return {id, uid.toUpper(), uid, false, builtIn, hardware};
}

const AudioInputDevice builtInMic = device(1, QStringLiteral("builtin"), true);
const AudioInputDevice usbMic = device(2, QStringLiteral("usb"), false);
const AudioInputDevice headset = device(3, QStringLiteral("headset"), false);
const AudioInputDevice nullSource = device(4, QStringLiteral("null"), false, false);
const AudioInputDevice echoCancelled = device(5, QStringLiteral("echo"), false, false);

} // namespace

// The device rules as a table: what the system records from, for every
// situation of lid, default input, manual choice and forced device.
class TestInputDevicePolicy : public QObject
{
    Q_OBJECT
private slots:
    void decide_data()
    {
        QTest::addColumn<QList<AudioInputDevice>>("devices");
        QTest::addColumn<QString>("defaultUid"); // empty: no default input
        QTest::addColumn<bool>("lidClosed");
        QTest::addColumn<QString>("manual");     // empty: automatic mode
        QTest::addColumn<QString>("selected");   // empty: none forced
        QTest::addColumn<QString>("selectedAfter");
        QTest::addColumn<int>("switchKind");
        QTest::addColumn<QString>("deviceName");
        QTest::addColumn<QString>("previousName");
        QTest::addColumn<bool>("forgetManual");
        QTest::addColumn<bool>("manualOverridden");

        // The order matters: usb stands before headset, so it is the external microphone the
        // automatic rule finds first.
        const QList<AudioInputDevice> three{builtInMic, usbMic, headset};
        // The switch kind travels as int to match its column; Qt Test checks the type of each
        // streamed value against the column, and the values must follow the order of the addColumn
        // calls.
        const int none = int(InputDevicePolicy::Switch::none);
        const int toExternal = int(InputDevicePolicy::Switch::toExternal);
        const int back = int(InputDevicePolicy::Switch::backToDefault);

        QTest::newRow("lid closed, built-in default: the first external microphone")
            << three << "builtin" << true << "" << "" << "usb" << toExternal << "USB" << "" << false << false;
        QTest::newRow("lid closed, that microphone already forced: no switch")
            << three << "builtin" << true << "" << "usb" << "usb" << none << "" << "" << false << false;
        // Nothing is forced here: the default is already external, so the result stays empty.
        QTest::newRow("lid closed, external default: nothing changes")
            << three << "headset" << true << "" << "" << "" << none << "" << "" << false << false;
        QTest::newRow("lid closed, no default: the first external microphone")
            << three << "" << true << "" << "" << "usb" << toExternal << "USB" << "" << false << false;
        QTest::newRow("lid closed, only the built-in microphone: nothing to switch to")
            << QList<AudioInputDevice>{builtInMic} << "builtin" << true << "" << "" << "" << none << "" << ""
            << false << false;
        // null and echo precede headset in this list, so a rule that took the first device not
        // built in would return null.
        QTest::newRow("lid closed, virtual sources are passed over for hardware")
            << QList<AudioInputDevice>{builtInMic, nullSource, echoCancelled, headset} << "builtin" << true << "" << ""
            << "headset" << toExternal << "HEADSET" << "" << false << false;
        QTest::newRow("lid closed, only virtual sources besides the built-in one: no switch")
            << QList<AudioInputDevice>{builtInMic, nullSource, echoCancelled} << "builtin" << true << "" << "" << ""
            << none << "" << "" << false << false;
        QTest::newRow("lid opened after a switch: back to the default, named")
            << three << "builtin" << false << "" << "usb" << "" << back << "BUILTIN" << "USB" << false << false;
        QTest::newRow("lid opened, no default input: 系统默认")
            << three << "" << false << "" << "usb" << "" << back << "系统默认" << "USB" << false << false;
        // usb is still the forced UID but is not in the list, so its name cannot be looked up.
        QTest::newRow("lid opened, the forced device is gone: previous name ?")
            << QList<AudioInputDevice>{builtInMic} << "builtin" << false << "" << "usb" << "" << back << "BUILTIN"
            << "?" << false << false;
        QTest::newRow("lid open, nothing forced: no switch")
            << three << "builtin" << false << "" << "" << "" << none << "" << "" << false << false;
        QTest::newRow("manual microphone present: forced, no notice")
            << three << "builtin" << false << "headset" << "" << "headset" << none << "" << "" << false << false;
        // The hardware condition limits only the automatic choice; a virtual source picked by hand
        // is kept, even with the lid closed.
        QTest::newRow("manual virtual source present: forced all the same")
            << QList<AudioInputDevice>{builtInMic, nullSource} << "builtin" << true << "null" << "" << "null" << none
            << "" << "" << false << false;
        QTest::newRow("manual microphone unplugged, lid open: automatic mode, back to the default")
            << three << "builtin" << false << "gone" << "gone" << "" << back << "BUILTIN" << "?" << true << false;
        // One decision both drops the lost choice and applies the lid rule. The previous name
        // stays empty, as it is filled only when going back to the default.
        QTest::newRow("manual microphone unplugged, lid closed: automatic rule")
            << three << "builtin" << true << "gone" << "gone" << "usb" << toExternal << "USB" << "" << true << false;
        // The choice is overridden, not forgotten, which lets the next row force the built-in
        // microphone again once the lid opens.
        QTest::newRow("manual built-in microphone, lid closed: yields to an external one")
            << three << "builtin" << true << "builtin" << "builtin" << "usb" << toExternal << "USB" << "" << false
            << true;
        QTest::newRow("manual built-in microphone, lid open again: forced again")
            << three << "builtin" << false << "builtin" << "usb" << "builtin" << none << "" << "" << false << false;
        QTest::newRow("no devices at all, lid closed: nothing")
            << QList<AudioInputDevice>{} << "" << true << "" << "" << "" << none << "" << "" << false << false;
    }

    void decide()
    {
        QFETCH(QList<AudioInputDevice>, devices);
        QFETCH(QString, defaultUid);
        QFETCH(bool, lidClosed);
        QFETCH(QString, manual);
        QFETCH(QString, selected);
        QFETCH(QString, selectedAfter);
        QFETCH(int, switchKind);
        QFETCH(QString, deviceName);
        QFETCH(QString, previousName);
        QFETCH(bool, forgetManual);
        QFETCH(bool, manualOverridden);

        // Works on the row's own copy of the list. An empty defaultUid matches no device, since
        // every UID here has text.
        for (AudioInputDevice &each : devices)
            each.isDefault = each.uid == defaultUid;
        const auto optional = [](const QString &text) { return text.isEmpty() ? std::nullopt : std::optional(text); };
        const InputDevicePolicy::Decision decision =
            InputDevicePolicy::decide({devices, lidClosed, optional(manual), optional(selected)});
        // No forced device reads as an empty string, the table's notation for none.
        QCOMPARE(decision.selectedDeviceUID.value_or(QString()), selectedAfter);
        QCOMPARE(int(decision.switchKind), switchKind);
        // switched() has to agree with the kind: false for none, true for the other two.
        QCOMPARE(decision.switched(), switchKind != int(InputDevicePolicy::Switch::none));
        QCOMPARE(decision.deviceName, deviceName);
        QCOMPARE(decision.previousName, previousName);
        QCOMPARE(decision.forgetManualChoice, forgetManual);
        QCOMPARE(decision.manualBuiltInOverridden, manualOverridden);
    }
};

QTEST_GUILESS_MAIN(TestInputDevicePolicy)
#include "tst_inputdevicepolicy.moc"
