/*
 * Drives a PipelineSessionState with scripted events and compares what each wait returns as one
 * line of text. In the table-driven part, apply feeds events before and during a wait, and wait
 * turns the awaited probe, readiness or result into a string. The other tests look at what a
 * timeout leaves behind, two waits at once, the posted readiness callback, a transport facing a
 * silent server, and the mapping of server error codes. The coroutines hold the state by
 * reference, so it has to outlive every task started on it.
 */
#include "PipelineErrorText.h"
#include "speech/PipelineSessionState.h"
#include "speech/PipelineTransport.h"
#include "TestEnvironment.h"

#include <QCoro/QCoroTimer>
#include <QTcpServer>
#include <QTest>

using namespace std::chrono_literals;

// Outcomes are compared as text: "ok", "ok:<result text>", "probe-timeout",
// or "<kind>:<detail>" for a PipelineError.
class TestPipelineSessionState : public QObject
{
    Q_OBJECT

    static PipelineTimeouts shortTimeouts()
    {
        // Events sent during a wait follow about 5 ms after it starts, so windows of 40 and 80 ms
        // leave them room to arrive, while rows that must time out still end quickly.
        PipelineTimeouts t;
        t.earlyProbe = 40ms;
        t.ready = 80ms;
        t.result = 80ms;
        return t;
    }


    // Applies "ack", "ready", "result:<text>", "error:<code>:<message>" or "fail:<detail>".
    static void apply(PipelineSessionState &state, const QString &event)
    {
        // Empty parts are kept, so "error::boom" splits into "error", "" and "boom", an empty code
        // with a message. A missing part reads as an empty string, and a text that itself contains
        // a colon would be cut at it.
        const QStringList parts = event.split(QLatin1Char(':'));
        if (parts[0] == QLatin1String("ack"))
            state.onPrepareAck();
        else if (parts[0] == QLatin1String("ready"))
            state.onReady();
        else if (parts[0] == QLatin1String("result"))
            state.onResult({parts.value(1), std::nullopt});
        else if (parts[0] == QLatin1String("error"))
            state.onError(PipelineTransport::mapServerError(parts.value(1), parts.value(2)));
        else if (parts[0] == QLatin1String("fail"))
            state.signalConnectionFailed(PipelineError::connectionFailed(parts.value(1)));
        else
            qFatal("unknown event");
    }

    // kind is taken by value because the coroutine frame needs its own copy across suspensions.
    // Any kind other than "probe" or "ready" falls through to the result wait.
    QCoro::Task<QString> wait(PipelineSessionState &state, QString kind)
    {
        if (kind == QLatin1String("probe")) {
            const auto probe = co_await state.awaitEarlyProbe(state.timeouts().earlyProbe);
            if (!probe)
                co_return describe(probe.error());
            // A window that passes without an answer is an ordinary value here, not an error; the
            // error branch above is for a session that has failed.
            co_return probe.value() == PipelineSessionState::EarlyProbe::passed ? QStringLiteral("ok")
                                                                                 : QStringLiteral("probe-timeout");
        }
        if (kind == QLatin1String("ready")) {
            const Expected<void, PipelineError> ready = co_await state.awaitReady();
            co_return ready ? QStringLiteral("ok") : describe(ready.error());
        }
        const Expected<PipelineResult, PipelineError> r = co_await state.awaitResult(state.timeouts().result);
        co_return r ? QStringLiteral("ok:") + r.value().text : describe(r.error());
    }

    QCoro::Task<QString> waitWithEventsDuring(PipelineSessionState &state, QString kind, QStringList during)
    {
        // A QCoro task starts running at once, so the wait is already pending before the sleep
        // below begins.
        QCoro::Task<QString> pending = wait(state, kind);
        // Sleeping returns to the event loop, which makes the events land on a suspended wait
        // instead of preceding it.
        co_await QCoro::sleepFor(5ms);
        for (const QString &event : during)
            apply(state, event);
        // If the events have already completed the wait, this picks up its stored outcome.
        co_return co_await pending;
    }

private slots:
    void waits_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("during");
        QTest::addColumn<QString>("outcome");

        QTest::newRow("ready before anyone waits") << QStringList {QStringLiteral("ready")} << "ready" << QStringList {} << "ok";
        QTest::newRow("probe passes on ready without ack") << QStringList {QStringLiteral("ready")} << "probe" << QStringList {} << "ok";
        QTest::newRow("probe passes on ack") << QStringList {} << "probe" << QStringList {QStringLiteral("ack")} << "ok";
        QTest::newRow("probe window passes quietly") << QStringList {} << "probe" << QStringList {} << "probe-timeout";
        // The failure precedes the probe, so the outcome is its error and not "probe-timeout". The
        // code "banned" becomes tokenExpired and keeps the server's message.
        QTest::newRow("probe after a failure ends with it")
            << QStringList {QStringLiteral("error:banned:封禁")} << "probe" << QStringList {} << "tokenExpired:封禁";
        QTest::newRow("ready arrives while waiting") << QStringList {} << "ready" << QStringList {QStringLiteral("ready")} << "ok";
        QTest::newRow("no ready in time")
            << QStringList {} << "ready" << QStringList {} << "connectionFailed:等待连接超时";
        QTest::newRow("error while waiting for ready")
            << QStringList {} << "ready" << QStringList {QStringLiteral("error::boom")} << "serverError:boom";
        // A failure is final: the later ready neither clears it nor satisfies the wait.
        QTest::newRow("ready after a failure changes nothing")
            << QStringList {QStringLiteral("fail:gone"),
                            QStringLiteral("ready")} << "ready" << QStringList {} << "connectionFailed:gone";
        // Three failures arrive in a row, and the wait reports the first, with token_invalid
        // mapped to tokenExpired.
        QTest::newRow("first error wins")
            << QStringList {QStringLiteral("error:token_invalid:expired"), QStringLiteral("fail:later"),
                            QStringLiteral("error::also later")} << "ready"
            << QStringList {} << "tokenExpired:expired";
        QTest::newRow("result buffered before the wait") << QStringList {QStringLiteral("result:你好")} << "result" << QStringList {} << "ok:你好";
        QTest::newRow("second result replaces the first")
            << QStringList {QStringLiteral("result:one"), QStringLiteral("result:two")} << "result" << QStringList {} << "ok:two";
        // A result already buffered outranks an error that comes after it, so a finished
        // recognition is not lost to a late failure.
        QTest::newRow("result then error still returns the result")
            << QStringList {QStringLiteral("ready"), QStringLiteral("result:kept"),
                            QStringLiteral("error::late")} << "result" << QStringList {} << "ok:kept";
        // Without a buffered result the error ends the wait itself; otherwise the outcome would be
        // "timeout:" after 80 ms.
        QTest::newRow("error while waiting for the result fails at once")
            << QStringList {QStringLiteral("ready")} << "result" << QStringList {QStringLiteral("error:device_removed:设备已移除")}
            << "tokenExpired:设备已移除";
        QTest::newRow("no result in time") << QStringList {QStringLiteral("ready")} << "result" << QStringList {} << "timeout:";
    }

    void waits()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, kind);
        QFETCH(QStringList, during);
        QFETCH(QString, outcome);
        PipelineSessionState state(shortTimeouts());
        for (const QString &event : before)
            apply(state, event);
        // waitFor spins the event loop until the task ends, which the sleep and the timeouts need
        // in order to fire.
        QCOMPARE(QCoro::waitFor(waitWithEventsDuring(state, kind, during)), outcome);
    }

    void readyTimeoutFailsTheSessionButResultTimeoutDoesNot()
    {
        PipelineSessionState state(shortTimeouts());
        QCOMPARE(QCoro::waitFor(wait(state, QStringLiteral("ready"))), QStringLiteral("connectionFailed:等待连接超时"));
        QCOMPARE(state.connectionState(), PipelineSessionState::ConnectionState::failed);
        // The timeout has already failed the session, so this late ready must leave the same error
        // in place for the next wait.
        state.onReady();
        QCOMPARE(QCoro::waitFor(wait(state, QStringLiteral("ready"))), QStringLiteral("connectionFailed:等待连接超时"));

        PipelineSessionState other(shortTimeouts());
        other.onReady();
        QCOMPARE(QCoro::waitFor(wait(other, QStringLiteral("result"))), QStringLiteral("timeout:"));
        QCOMPARE(other.connectionState(), PipelineSessionState::ConnectionState::ready);
        QVERIFY(!other.terminalError());
        // The expired result wait left the session ready, so a result arriving afterwards is still
        // accepted and handed to the next wait.
        other.onResult({QStringLiteral("late"), std::nullopt});
        QCOMPARE(QCoro::waitFor(wait(other, QStringLiteral("result"))), QStringLiteral("ok:late"));
    }

    // A service that accepts the connection and never answers the upgrade:
    // the session fails with the time-out, not with the abort that follows it.
    void handshakeTimeOutIsReportedAsSuch()
    {
        // Nothing here reads from or writes to the connection, yet the system completes the TCP
        // connect for a listening socket, so only the WebSocket upgrade stays unanswered.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        PipelineTimeouts timeouts = shortTimeouts();
        // The ready limit must be well above the 300 ms handshake limit. With the short 80 ms the
        // wait would expire first and report its own text instead of the transport's.
        timeouts.ready = 10s;
        timeouts.handshake = 300ms;
        auto state = std::make_shared<PipelineSessionState>(timeouts);
        PipelineTransport transport(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws/pipeline").arg(silent.serverPort())), state);
        transport.start();
        QCOMPARE(QCoro::waitFor(wait(*state, QStringLiteral("ready"))),
                 QStringLiteral("connectionFailed:The request timed out."));
    }

    void twoReadyWaitsBothSeeTheOutcome()
    {
        PipelineSessionState state(shortTimeouts());
        // Both tasks run up to their suspension as they are created, so two waits are pending when
        // onReady is called.
        QCoro::Task<QString> first = wait(state, QStringLiteral("ready"));
        QCoro::Task<QString> second = wait(state, QStringLiteral("ready"));
        state.onReady();
        QCOMPARE(QCoro::waitFor(first), QStringLiteral("ok"));
        QCOMPARE(QCoro::waitFor(second), QStringLiteral("ok"));

        PipelineSessionState timedOut(shortTimeouts());
        QCoro::Task<QString> a = wait(timedOut, QStringLiteral("ready"));
        QCoro::Task<QString> b = wait(timedOut, QStringLiteral("ready"));
        // Running the loop for the first task lets the second one's time pass too; both must end
        // with the same error.
        QCOMPARE(QCoro::waitFor(a), QStringLiteral("connectionFailed:等待连接超时"));
        QCOMPARE(QCoro::waitFor(b), QStringLiteral("connectionFailed:等待连接超时"));
    }

    void readinessCallbackIsPostedNotRunInline()
    {
        PipelineSessionState state(shortTimeouts());
        QList<bool> transitions;
        state.setOnReadyTransition([&](bool ready) { transitions << ready; });
        state.onReady();
        // Repeating ready is no transition, so the list below must hold a single true.
        state.onReady();
        // No event loop has run since onReady, so an entry here would mean the callback ran inside
        // the call. QTRY_COMPARE then spins the loop and lets the posted call through.
        QVERIFY(transitions.isEmpty());
        QTRY_COMPARE(transitions, QList<bool> {true});
        state.onError(PipelineError::serverError(QStringLiteral("x")));
        // The inner parentheses keep the comma in the braces from splitting the macro's arguments.
        QTRY_COMPARE(transitions, (QList<bool> {true, false}));
    }

    void serverErrorMapping_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("shown");
        QTest::newRow("token_invalid shows the message") << "token_invalid" << "登录已过期";
        QTest::newRow("device_removed shows the message") << "device_removed" << "登录已过期";
        QTest::newRow("banned shows the message") << "banned" << "登录已过期";
        // Matching is exact, so the upper-case form counts as any other code and gets the general
        // text, not the server's message.
        QTest::newRow("codes are case-sensitive") << "TOKEN_INVALID" << "网络连接失败，请重试";
        QTest::newRow("empty code") << "" << "网络连接失败，请重试";
        QTest::newRow("other code") << "asr_failed" << "网络连接失败，请重试";
    }
    void serverErrorMapping()
    {
        QFETCH(QString, code);
        QFETCH(QString, shown);
        // The same message goes in for every row, so the code alone decides whether it is shown or
        // replaced.
        QCOMPARE(PipelineTransport::mapServerError(code, QStringLiteral("登录已过期")).localizedDescription(), shown);
        QCOMPARE(PipelineError::timeout().localizedDescription(), QStringLiteral("Pipeline 超时"));
    }
};

PARLINO_TEST_GUILESS_MAIN(TestPipelineSessionState)
#include "tst_pipelinesessionstate.moc"
