// Hostile feedback bodies against the local service: for each, the time from
// its last byte sent to the service's answer, and how the service answered
// GET /api/auth/me, asked again and again on another connection meanwhile
// (from the first byte of the body to its answer). Every route shares one
// thread, so a slow refusal shows as a long wait for /api/auth/me.
// Usage: service_hostile_body [runs]
#include "BenchMath.h"
#include "ServiceProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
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
        QNetworkRequest me(QUrl(service.httpBase() + QStringLiteral("/api/auth/me")));
        me.setRawHeader("Authorization", "Bearer " + service.devToken().toUtf8());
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
    return 0;
}
