// Lets one recognition session fail, cancels it and then ends the way a
// process ends, without running the event loop again: used by
// tst_pipelinesession. Arguments: <ws base> <token> <main|thread>, the thread
// that cancels. Prints the failure, then "released" once the session is let
// go; the process must then end by itself.
#include "PipelineErrorText.h"
#include "TestEnvironment.h"
#include "speech/PipelineSession.h"

#include <QCoreApplication>

#include <cstdio>
#include <thread>

namespace {

QCoro::Task<QString> failedSession(std::shared_ptr<PipelineSession> session, QString wsBase, QString token)
{
    const SessionVocabulary noWords;
    Expected<void, PipelineError> outcome = co_await session->prepare(wsBase, token, noWords, std::nullopt);
    if (outcome)
        outcome = co_await session->awaitReady();
    co_return outcome ? QStringLiteral("ok") : describe(outcome.error());
}

} // namespace

int main(int argc, char **argv)
{
    TestEnvironment environment;
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: pipeline_cancel_exit <ws base> <token> <main|thread>\n");
        return 2;
    }
    auto session = PipelineSession::create();
    const QString outcome = QCoro::waitFor(failedSession(session, arguments.at(1), arguments.at(2)));
    std::printf("%s\n", qPrintable(outcome));
    if (arguments.at(3) == QLatin1String("thread"))
        std::thread([session] { session->cancel(); }).join();
    else
        session->cancel();
    session.reset();
    std::printf("released\n");
    std::fflush(stdout);
    return 0;
}
