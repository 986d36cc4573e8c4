/*
 * Starts the service: it reads the options, opens the account records, builds the HTTP routes and
 * the recognition pipeline on one QHttpServer, then listens through a RequestGate and runs the
 * event loop. One TokenRegistry is shared by the pipeline, correction and feedback parts; it knows
 * the dev token directly and asks the account store about others. The exit code is 1 when the
 * records or the port cannot be opened, otherwise that of the parser or the event loop.
 */
#include "AccountApi.h"
#include "AccountStore.h"
#include "CorrectionApi.h"
#include "DeterministicRecognizer.h"
#include "FeedbackApi.h"
#include "PipelineServer.h"
#include "RequestGate.h"
#include "ServiceOptions.h"
#include "TokenRegistry.h"
#include "UpdateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QHttpServer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QUrl>

#include <cstdio>
#include <optional>

namespace {

// 24 random bytes become 32 base64 characters without padding, in the alphabet that needs no
// escaping in a URL query.
QString randomToken()
{
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Flushed line by line, because stdout into a pipe is buffered and a waiting reader would not see
// the address.
void printLine(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Must precede the writableLocation() call below, whose folder contains the application name.
    QCoreApplication::setApplicationName(QStringLiteral("parlino-service"));

    const auto parsed = ServiceOptions::parse(QCoreApplication::arguments());
    if (const int *exitCode = std::get_if<int>(&parsed))
        return *exitCode;
    const ServiceOptions options = std::get<ServiceOptions>(parsed);

    TokenRegistry tokens;
    const QString devToken = options.devToken.isEmpty() ? randomToken() : options.devToken;
    // Entered in the table itself, so the account store is not asked about this token.
    tokens.setStatus(devToken, TokenStatus::Valid);

    // Accounts: their tokens open the WebSocket, their recognitions are counted.
    const QString dataDir = options.dataDir.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        : options.dataDir;
    AccountStore accounts(QDir(dataDir).filePath(QStringLiteral("accounts.sqlite")));
    if (!accounts.isOpen()) {
        std::fprintf(stderr, "parlino-service: cannot open the account records in %s: %s\n",
                     qPrintable(dataDir), qPrintable(accounts.errorString()));
        return 1;
    }
    // Holds a reference to accounts, which lives until main() returns.
    tokens.setResolver([&accounts](const QString &token) { return accounts.tokenStatus(token); });

    const auto console = [](const QString &line) { printLine(line); };
    // Declared before the objects that put their routes on it, and so destroyed after them.
    QHttpServer http;
    DeterministicRecognizer recognizer;
    PipelineLimits limits;
    limits.idleTimeoutMs = options.idleTimeoutMs;
    PipelineServer pipeline(http, tokens, recognizer, accounts, options.allowScenarios, limits, console);
    AccountApi accountApi(http, accounts, options.allowScenarios, console);
    CorrectionApi correctionApi(http, tokens, options.ocrTimeoutMs);

    FeedbackApi feedback(http, tokens, QDir(dataDir).filePath(QStringLiteral("feedback")), FeedbackApi::Limits {});
    // Stays empty without --updates-dir, and then the download route is not registered at all.
    std::optional<UpdateFiles> updates;
    if (!options.updatesDir.isEmpty())
        updates.emplace(http, options.updatesDir);

    // Requests are sized up before the HTTP server reads them.
    auto *gate = new RequestGate(options.gate);
    // The path and the limits are set before listen(), so that they hold from the first
    // connection.
    gate->setWebSocketPath(PipelineServer::path);
    gate->setPathLimit("/api/ocr", CorrectionApi::maxRequestBytes);
    // Somewhat above the route's own limit, so that the route refuses in its own words.
    gate->setPathLimit("/api/feedback", FeedbackApi::Limits().maxBodyBytes + 8 * 1024 * 1024);
    // With --port 0 the system picks the port, so the real one is asked for. A listening socket
    // has a port above 0, which leaves 0 to mean failure.
    const quint16 port = gate->listen(options.host, options.port) ? gate->serverPort() : 0;
    if (port == 0) {
        std::fprintf(stderr, "parlino-service: cannot listen on %s port %u\n",
                     qPrintable(options.host.toString()), unsigned(options.port));
        // Deleted by hand, as the gate has no parent until bind().
        delete gate;
        return 1;
    }
    // bind() expects a server that already listens, and makes the HTTP server its parent.
    http.bind(gate);

    // A token given on the command line is known to whoever started us; only
    // a generated one is shown, so that a developer can use it.
    printLine(options.devToken.isEmpty() ? QStringLiteral("parlino-service dev token: ") + devToken
                                         : QStringLiteral("parlino-service dev token: given with --dev-token"));
    // QUrl adds the brackets that an IPv6 host needs: "::1" is printed as "[::1]".
    QUrl base;
    base.setScheme(QStringLiteral("http"));
    base.setHost(options.host.toString());
    base.setPort(port);
    printLine(QStringLiteral("parlino-service listening on ") + base.toString());
    return app.exec();
}
