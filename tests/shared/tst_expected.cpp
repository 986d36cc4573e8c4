/*
 * Checks that a success or failure put into a waiter reaches the far end of a chain of coroutines
 * unchanged. Each data row gives completions as short strings, which are parsed and applied to a
 * fresh waiter either before or after the relay starts awaiting it. The outcome that comes back is
 * turned into the same string form, so a row can compare plain text. A separate case assigns
 * failure and success in turn to one void outcome without any waiter.
 */
#include "shared/Expected.h"
#include "shared/Waiter.h"
#include "TestEnvironment.h"

#include <QCoroTask>
#include <QTest>

namespace {

struct Failure
{
    QString kind;
    QString detail;
};

using Step = Expected<void, Failure>;
using Answer = Expected<QString, Failure>;

// A caller two awaits away from the waiter, as a session's caller is from its state.
template<typename T>
QCoro::Task<T> relayedOnce(std::shared_ptr<Waiter<T>> waiter)
{
    // The coroutine frame holds its own shared_ptr, so the waiter stays alive while this await is
    // suspended.
    co_return co_await waiter->wait();
}

template<typename T>
QCoro::Task<T> relayedTwice(std::shared_ptr<Waiter<T>> waiter)
{
    co_return co_await relayedOnce(waiter);
}

QString textOf(const Failure &failure)
{
    return failure.kind + QLatin1Char(':') + failure.detail;
}

QString textOf(const Step &step)
{
    return step ? QStringLiteral("ok") : textOf(step.error());
}

QString textOf(const Answer &answer)
{
    // An empty answer would read "ok:", which keeps it distinct from the bare "ok" of a step.
    return answer ? QStringLiteral("ok:") + answer.value() : textOf(answer.error());
}

// Applies "ok", "ok:<text>" or "<kind>:<detail>" to the waiter.
template<typename T>
void complete(Waiter<T> &waiter, const QString &completion)
{
    // Only the first colon splits, so a detail may contain more. "timeout:" gives head "timeout"
    // and an empty rest.
    const qsizetype colon = completion.indexOf(QLatin1Char(':'));
    // Without a colon the index is -1, and left(-1) returns the whole string, so "ok" stays "ok".
    const QString head = completion.left(colon);
    const QString rest = colon < 0 ? QString() : completion.mid(colon + 1);
    if (head != QLatin1String("ok"))
        waiter.reject(Failure {head, rest});
    else if constexpr (std::is_same_v<T, Step>)
        waiter.resolve({});
    else
        waiter.resolve(rest);
}

template<typename T>
QCoro::Task<QString> waitRelayed(std::shared_ptr<Waiter<T>> waiter, bool completeFirst, QStringList completions)
{
    if (completeFirst)
        for (const QString &completion : completions)
            complete(*waiter, completion);
    // QCoro tasks start running when called, so the relays have already reached the waiter's
    // wait() when the completions below are applied. Completing after this call is what makes the
    // "during the wait" rows differ from the others.
    QCoro::Task<T> pending = relayedTwice(waiter);
    if (!completeFirst)
        for (const QString &completion : completions)
            complete(*waiter, completion);
    co_return textOf(co_await std::move(pending));
}

} // namespace

// An outcome keeps what it carries on its way from the waiter through the
// coroutines that hand it on, whether it was there before anyone waited or came
// while they did; the first completion is the one that counts.
class TestExpected : public QObject
{
    Q_OBJECT

private slots:
    void stepsAndAnswersThroughTwoAwaits_data()
    {
        QTest::addColumn<bool>("answer"); // a waiter of Expected<QString>, else of Expected<void>
        QTest::addColumn<bool>("completeFirst");
        QTest::addColumn<QStringList>("completions");
        QTest::addColumn<QString>("outcome");

        // Every scenario runs in both orders, giving twelve rows from six.
        for (const bool completeFirst : {true, false}) {
            const char *when = completeFirst ? "before the wait" : "during the wait";
            QTest::addRow("step succeeds %s", when) << false << completeFirst << QStringList {QStringLiteral("ok")} << "ok";
            QTest::addRow("step fails %s", when)
                << false << completeFirst << QStringList {QStringLiteral("tokenExpired:登录已过期")} << "tokenExpired:登录已过期";
            // The later "ok" and "timeout:" must neither replace the first failure nor disturb its
            // detail.
            QTest::addRow("step: the first completion counts %s", when)
                << false << completeFirst << QStringList {QStringLiteral("serverError:first"), QStringLiteral("ok"),
                                                          QStringLiteral("timeout:")} << "serverError:first";
            QTest::addRow("answer arrives %s", when) << true << completeFirst << QStringList {QStringLiteral("ok:你好")} << "ok:你好";
            QTest::addRow("answer fails %s",
                          when) << true << completeFirst << QStringList {QStringLiteral("timeout:")} << "timeout:";
            QTest::addRow("answer: the first completion counts %s", when)
                << true << completeFirst << QStringList {QStringLiteral("ok:kept"),
                                                         QStringLiteral("serverError:late")} << "ok:kept";
        }
    }

    void stepsAndAnswersThroughTwoAwaits()
    {
        QFETCH(bool, answer);
        QFETCH(bool, completeFirst);
        QFETCH(QStringList, completions);
        QFETCH(QString, outcome);
        // The waiter's type is fixed at compile time, so the flag picks between two
        // instantiations. waitFor runs an event loop until the task finishes and hands back its
        // text.
        const QString got = answer
            ? QCoro::waitFor(waitRelayed(std::make_shared<Waiter<Answer>>(), completeFirst, completions))
            : QCoro::waitFor(waitRelayed(std::make_shared<Waiter<Step>>(), completeFirst, completions));
        QCOMPARE(got, outcome);
    }

    void stepIsReusedForTheNextStep()
    {
        Step step;
        QVERIFY(step.hasValue());
        // A bare Failure converts into the failed state, replacing the success the step began
        // with.
        step = Failure {QStringLiteral("connectionFailed"), QStringLiteral("Cancelled")};
        QVERIFY(!step);
        QCOMPARE(textOf(step), QStringLiteral("connectionFailed:Cancelled"));
        // Assigning a default-constructed step must drop the old failure, or the next step would
        // start out failed.
        step = Step();
        QVERIFY(step);
    }
};

PARLINO_TEST_GUILESS_MAIN(TestExpected)
#include "tst_expected.moc"
