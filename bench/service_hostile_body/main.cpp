// Hostile feedback bodies against the local service: for each, the time from
// its last byte sent to the service's answer, and how the service answered
// GET /api/auth/me, asked again and again on another connection meanwhile
// (from the first byte of the body to its answer). Every route shares one
// thread, so a slow refusal shows as a long wait for /api/auth/me.
//
// Then two attacks on the service's memory and connections, with its
// resident memory and the wait of a fresh GET of the update manifest meanwhile: a
// 28 MB release archive asked for and never read (one connection pipelining
// 60 requests, 30 with one each), and 512 request bodies trickled a byte
// every 15 s from 16 loopback addresses, the service's connection cap, under
// the usual 20 s request clock.
// Usage: service_hostile_body [runs]
#include "BenchMath.h"
#include "ProcessFigures.h"
#include "ServiceProcess.h"
#include "TcpState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr qsizetype mebibyte = 1024 * 1024;
constexpr int patienceMs = 10 * 60 * 1000;

struct Body {
    const char *name;
    QByteArray boundary;
    QByteArray bytes;
};

// Parts of no name the route knows, each with empty content, to the size.
Body tinyParts(qsizetype size)
{
    const QByteArray part = "--b\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\n\r\n";
    QByteArray bytes = part.repeated(size / part.size());
    bytes += "--b--\r\n";
    return {"many tiny parts", "b", bytes};
}

// One known part whose content runs to the end without its delimiter, under
// a boundary of one letter repeated, that letter filling the content: what
// costs a naive search for the delimiter the most.
Body unendedPart(qsizetype size)
{
    const QByteArray boundary(70, 'a');
    QByteArray bytes = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n";
    bytes += QByteArray(size - bytes.size(), 'a');
    return {"one part with no end, 70-letter boundary", boundary, bytes};
}

struct Take {
    int status = 0;
    double lastByteToAnswerMs = 0;
    std::vector<double> probeMs; // each GET /api/auth/me, sent to answered
};

Take attack(QNetworkAccessManager &network, const ServiceProcess &service, const Body &body)
{
    Take take;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    double lastByteAt = -1;

    QNetworkRequest post(QUrl(service.httpBase() + QStringLiteral("/api/feedback")));
    post.setRawHeader("Content-Type", "multipart/form-data; boundary=" + body.boundary);
    QNetworkReply *reply = network.post(post, body.bytes);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [&](qint64 sent, qint64 total) {
        if (total > 0 && sent == total && lastByteAt < 0)
            lastByteAt = double(clock.nsecsElapsed()) / 1e6;
    });
    bool probing = false;
    std::function<void()> probe = [&] {
        const QNetworkRequest me(QUrl(service.httpBase() + QStringLiteral("/static/updates/latest.json")));
        const double sentAt = double(clock.nsecsElapsed()) / 1e6;
        probing = true;
        QNetworkReply *answer = network.get(me);
        QObject::connect(answer, &QNetworkReply::finished, answer, [&, answer, sentAt] {
            take.probeMs.push_back(double(clock.nsecsElapsed()) / 1e6 - sentAt);
            answer->deleteLater();
            probing = false;
            if (!reply->isFinished())
                probe();
            else
                loop.quit();
        });
    };
    QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
        take.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        take.lastByteToAnswerMs = double(clock.nsecsElapsed()) / 1e6 - std::max(lastByteAt, 0.0);
        if (!probing)
            loop.quit();
    });
    probe();
    QTimer::singleShot(patienceMs, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    return take;
}

using Clients = std::vector<std::unique_ptr<QTcpSocket>>;

QTcpSocket *connectFrom(Clients &clients, const ServiceProcess &service, const QHostAddress &from)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(from);
    socket->connectToHost(QHostAddress::LocalHost, quint16(QUrl(service.httpBase()).port()));
    if (!socket->waitForConnected(10000))
        return nullptr;
    clients.push_back(std::move(socket));
    return clients.back().get();
}

bool allClosed(const Clients &clients)
{
    return std::none_of(clients.begin(), clients.end(), [](const auto &client) { return tcpEstablished(*client); });
}

// Until the attack's clients are all disconnected and a fresh request has
// been answered 200 (at most limitMs): GET /static/updates/latest.json again
// and again, each on a new connection, and the service's resident memory
// every 50 ms; then both figures.
void watch(const ServiceProcess &service, const Clients &clients, int limitMs)
{
    const long before = ProcessFigures::memoryKb(service.processId(), "Rss:");
    long peak = before;
    QNetworkAccessManager network;
    std::vector<double> waits;
    std::vector<int> statuses;
    double firstOk = -1;
    double closedAt = -1; // when the last attacking connection was found closed
    QElapsedTimer clock;
    clock.start();
    while ((!allClosed(clients) || firstOk < 0) && clock.elapsed() < limitMs) {
        const QNetworkRequest me(QUrl(service.httpBase() + QStringLiteral("/static/updates/latest.json")));
        const double sentAt = double(clock.nsecsElapsed()) / 1e6;
        std::unique_ptr<QNetworkReply> reply(network.get(me));
        ProcessFigures::waitFor([&] {
            peak = std::max(peak, ProcessFigures::memoryKb(service.processId(), "Rss:"));
            return reply->isFinished();
        }, limitMs);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        waits.push_back(double(clock.nsecsElapsed()) / 1e6 - sentAt);
        statuses.push_back(status);
        if (status == 200 && firstOk < 0)
            firstOk = double(clock.nsecsElapsed()) / 1e6;
        if (closedAt < 0 && allClosed(clients))
            closedAt = double(clock.nsecsElapsed()) / 1e6;
        ProcessFigures::waitFor([&] {
            peak = std::max(peak, ProcessFigures::memoryKb(service.processId(), "Rss:"));
            return false;
        }, 50);
    }
    const double over = double(clock.nsecsElapsed()) / 1e6;
    if (closedAt < 0 && allClosed(clients))
        closedAt = over;
    const long after = ProcessFigures::memoryKb(service.processId(), "Rss:");
    const auto ok = std::count(statuses.begin(), statuses.end(), 200);
    std::printf("    RSS %.1f MB before, peak %.1f MB, %.1f MB after (%.1f s in)\n", before / 1024.0, peak / 1024.0,
                after / 1024.0, over / 1000.0);
    if (closedAt < 0)
        std::printf("    attacking connections STILL OPEN at the end of the watch\n");
    else
        std::printf("    every attacking connection closed by the service %.1f s after the attack began\n", closedAt / 1000.0);
    std::printf("    GET /static/updates/latest.json meanwhile: %zu asked, %lld answered 200, the first %s%.1f s after "
                "the attack began; each answered in %.1f ms (median), %.1f ms at the slowest\n",
                waits.size(), static_cast<long long>(ok), firstOk < 0 ? "NEVER, watched " : "", (firstOk < 0 ? over : firstOk) / 1000.0,
                waits.empty() ? 0.0 : BenchMath::median(waits), waits.empty() ? 0.0 : *std::max_element(waits.begin(), waits.end()));
}

// A service of its own, serving an update folder with a manifest and a 28 MB archive.
bool startWithUpdates(ServiceProcess &service, const QString &dataDir)
{
    const QString updates = QDir(dataDir).filePath(QStringLiteral("updates"));
    QDir().mkpath(updates);
    QFile archive(QDir(updates).filePath(QStringLiteral("ParlinoOnline-9.tar.gz")));
    QFile manifest(QDir(updates).filePath(QStringLiteral("latest.json")));
    return archive.open(QIODevice::WriteOnly) && archive.resize(28 * 1000 * 1000) // sparse
        && manifest.open(QIODevice::WriteOnly) && manifest.write(R"({"version": "9"})") > 0
        && service.start({QStringLiteral("--data-dir"), dataDir, QStringLiteral("--updates-dir"), updates});
}

int unreadDownloads(const QString &dataDir)
{
    ServiceProcess service;
    if (!startWithUpdates(service, dataDir))
        return 1;
    std::printf("  a 28 MB archive asked for and never read: one connection pipelining 60 requests, 30 with one\n");
    const QByteArray get = "GET /static/updates/ParlinoOnline-9.tar.gz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    Clients clients;
    for (int i = 0; i < 31; ++i) {
        QTcpSocket *client = connectFrom(clients, service, QHostAddress::LocalHost);
        if (!client)
            return 1;
        client->setReadBufferSize(4096); // what arrives stays in the system's buffers, unread
        client->write(i == 0 ? get.repeated(60) : get);
    }
    watch(service, clients, 120000);
    return 0;
}

int trickledBodies(const QString &dataDir)
{
    ServiceProcess service;
    if (!startWithUpdates(service, dataDir))
        return 1;
    std::printf("  512 bodies trickled a byte every 15 s, 32 from each of 127.0.0.1 to 127.0.0.16\n");
    const QByteArray head = "POST /api/auth/send-code HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                            "Content-Length: 1000\r\n\r\n";
    Clients clients;
    for (int address = 1; address <= 16; ++address) {
        for (int i = 0; i < 32; ++i) {
            QTcpSocket *client = connectFrom(clients, service, QHostAddress(QStringLiteral("127.0.0.%1").arg(address)));
            if (!client)
                return 1;
            client->write(head);
        }
    }
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, [&clients] {
        for (const auto &client : clients) {
            if (client->state() == QAbstractSocket::ConnectedState)
                client->write(" ");
        }
    });
    drip.start(15000);
    watch(service, clients, 120000);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir scratch; // the service's records and reports
    if (qEnvironmentVariableIsEmpty("PARLINO_SERVICE_BIN"))
        qputenv("PARLINO_SERVICE_BIN", PARLINO_SERVICE_BIN);
    QCoreApplication app(argc, argv);
    // Every request counts against the sender's 20 an hour: a service for each body.
    const int runs = std::clamp(argc > 1 ? atoi(argv[1]) : 3, 1, 20);
    const std::vector<Body> bodies {tinyParts(4 * mebibyte), tinyParts(8 * mebibyte), tinyParts(32 * mebibyte - 1024),
                                    unendedPart(32 * mebibyte - 1024)};

    std::printf("service_hostile_body: POST /api/feedback, %d runs of each body; GET /api/auth/me asked in a loop "
                "meanwhile\n", runs);
    for (const Body &body : bodies) {
        ServiceProcess service;
        if (!service.start({QStringLiteral("--data-dir"), scratch.path()})) {
            std::fprintf(stderr, "cannot start the service: %s\n", qPrintable(service.errorString()));
            return 1;
        }
        QNetworkAccessManager network;
        std::vector<double> refusals, probes;
        double slowestProbe = 0;
        QList<int> statuses;
        for (int i = 0; i < runs; ++i) {
            const Take take = attack(network, service, body);
            refusals.push_back(take.lastByteToAnswerMs);
            probes.insert(probes.end(), take.probeMs.begin(), take.probeMs.end());
            for (const double ms : take.probeMs)
                slowestProbe = std::max(slowestProbe, ms);
            if (!statuses.contains(take.status))
                statuses.append(take.status);
        }
        QStringList answered;
        for (const int status : std::as_const(statuses))
            answered.append(QString::number(status));
        std::printf("  %s, %.1f MiB: answered %s; last byte to answer median %.1f ms (max %.1f); "
                    "/api/auth/me answered %zu times, median %.2f ms, slowest %.1f ms\n",
                    body.name, double(body.bytes.size()) / double(mebibyte), qPrintable(answered.join(u'/')),
                    BenchMath::median(refusals), *std::max_element(refusals.begin(), refusals.end()), probes.size(),
                    BenchMath::median(probes), slowestProbe);
    }
    QTemporaryDir downloads, trickles; // a service of its own for each attack
    if (unreadDownloads(downloads.path()) != 0 || trickledBodies(trickles.path()) != 0) {
        std::fprintf(stderr, "cannot start the service or connect to it\n");
        return 1;
    }
    return 0;
}
