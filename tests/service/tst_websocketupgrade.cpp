// The one rule by which the request gate and the WebSocket route tell an
// upgrade to a WebSocket from a request that only mentions one, and what the
// gate asks of an upgrade before letting it through.
#include "WebSocketUpgrade.h"

#include <QTest>

using Headers = QList<QPair<QByteArray, QByteArray>>;

class TestWebSocketUpgrade : public QObject
{
    Q_OBJECT

private slots:
    void isAsked_data()
    {
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<bool>("asked");
        const QPair<QByteArray, QByteArray> websocket {"Upgrade", "websocket"};
        QTest::newRow("plain") << Headers {websocket, {"Connection", "Upgrade"}} << true;
        // Header names and both values are compared without regard to case.
        QTest::newRow("any case") << Headers {{"upgrade", "WebSocket"}, {"CONNECTION", "uPgRaDe"}} << true;
        QTest::newRow("among other tokens") << Headers {websocket, {"Connection", "keep-alive, Upgrade"}} << true;
        QTest::newRow("among tokens without spaces") << Headers {websocket, {"Connection", "keep-alive,upgrade,x"}} << true;
        // The Connection headers count together: the first one lacks the token, and stopping there
        // would miss the upgrade.
        QTest::newRow("in a second Connection header")
            << Headers {websocket, {"Connection", "keep-alive"}, {"Connection", "upgrade"}} << true;
        // A match needs the whole token. A plain search for the text would wrongly accept this row
        // and the two after it.
        QTest::newRow("token inside a longer one") << Headers {websocket, {"Connection", "xupgrade"}} << false;
        QTest::newRow("token before a longer one") << Headers {websocket, {"Connection", "upgrades"}} << false;
        // Commas alone divide the tokens, so this is the single token "upgrade x" and not two.
        QTest::newRow("token with more after a space") << Headers {websocket, {"Connection", "upgrade x"}} << false;
        QTest::newRow("no upgrade token") << Headers {websocket, {"Connection", "keep-alive"}} << false;
        QTest::newRow("no Connection header") << Headers {websocket} << false;
        QTest::newRow("another protocol") << Headers {{"Upgrade", "h2c"}, {"Connection", "Upgrade"}} << false;
        // Unlike Connection, the Upgrade value is not taken apart as a list: it has to be
        // websocket and nothing else.
        QTest::newRow("a list of protocols") << Headers {{"Upgrade", "websocket, h2c"}, {"Connection", "Upgrade"}} << false;
        QTest::newRow("no Upgrade header") << Headers {{"Connection", "Upgrade"}} << false;
    }

    void isAsked()
    {
        QFETCH(Headers, headers);
        QFETCH(bool, asked);
        QCOMPARE(WebSocketUpgrade::isAsked(headers), asked);
    }

    // Each refused row breaks a single rule, so the expected text does not depend on the order in
    // which the rules are checked.
    void problem_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<QByteArray>("problem");
        const QPair<QByteArray, QByteArray> websocket {"Upgrade", "websocket"};
        const QPair<QByteArray, QByteArray> connection {"Connection", "Upgrade"};
        // 24 characters of base64 with two of padding: five full groups give 15 bytes and the last
        // one gives 1, which makes the 16 asked for.
        const QPair<QByteArray, QByteArray> key {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="};
        const QPair<QByteArray, QByteArray> version {"Sec-WebSocket-Version", "13"};
        // An empty answer means that nothing is wrong with the request.
        QTest::newRow("sound") << QByteArray("GET") << Headers {websocket, connection, key, version} << QByteArray();
        QTest::newRow("any case of names")
            << QByteArray("GET") << Headers {websocket, connection, {"sec-websocket-key", key.second},
                                            {"SEC-WEBSOCKET-VERSION", "13"}} << QByteArray();
        QTest::newRow("POST") << QByteArray("POST") << Headers {websocket, connection, key, version}
                              << QByteArray("not a GET");
        // The first Upgrade header is good by itself, so looking only at the first match would let
        // this request through.
        QTest::newRow("a second Upgrade header") << QByteArray("GET")
                                                 << Headers {websocket, {"Upgrade", "h2c"}, connection, key, version}
                                                 << QByteArray("more than one Upgrade header");
        QTest::newRow("no key") << QByteArray("GET") << Headers {websocket, connection, version}
                                << QByteArray("no Sec-WebSocket-Key of 16 bytes");
        // The key is valid both times; it is the repetition that is refused, with the same text as
        // a missing key.
        QTest::newRow("two keys") << QByteArray("GET") << Headers {websocket, connection, key, key, version}
                                  << QByteArray("no Sec-WebSocket-Key of 16 bytes");
        // 20 characters without padding are five groups of 3 bytes, one byte short. This is sound
        // base64, so the decoded length has to be checked as well.
        QTest::newRow("a key of 15 bytes") << QByteArray("GET")
                                           << Headers {websocket, connection, {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25j"}, version}
                                           << QByteArray("no Sec-WebSocket-Key of 16 bytes");
        // The length is still 24 characters, but the last one is outside the base64 alphabet. A
        // decoder that skips such characters would still find 16 bytes, so decoding has to be
        // strict.
        QTest::newRow("a key that is not base64") << QByteArray("GET")
                                                  << Headers {websocket, connection, {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=*"}, version}
                                                  << QByteArray("no Sec-WebSocket-Key of 16 bytes");
        QTest::newRow("no version") << QByteArray("GET") << Headers {websocket, connection, key}
                                    << QByteArray("no Sec-WebSocket-Version 13");
        QTest::newRow("another version") << QByteArray("GET") << Headers {websocket, connection, key, {"Sec-WebSocket-Version", "8"}}
                                         << QByteArray("no Sec-WebSocket-Version 13");
    }

    void problem()
    {
        QFETCH(QByteArray, method);
        QFETCH(Headers, headers);
        QFETCH(QByteArray, problem);
        // Wrapping the result in a QByteArray gives both sides one type and compares them by
        // content; a null and an empty array count as equal here.
        QCOMPARE(QByteArray(WebSocketUpgrade::problem(method, headers)), problem);
    }
};

// These checks are plain function calls on byte arrays, so they need no application object and no
// event loop.
QTEST_APPLESS_MAIN(TestWebSocketUpgrade)
#include "tst_websocketupgrade.moc"
