// The one rule by which the request gate and the WebSocket route tell an
// upgrade to a WebSocket from a request that only mentions one.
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
        QTest::newRow("any case") << Headers {{"upgrade", "WebSocket"}, {"CONNECTION", "uPgRaDe"}} << true;
        QTest::newRow("among other tokens") << Headers {websocket, {"Connection", "keep-alive, Upgrade"}} << true;
        QTest::newRow("among tokens without spaces") << Headers {websocket, {"Connection", "keep-alive,upgrade,x"}} << true;
        QTest::newRow("in a second Connection header")
            << Headers {websocket, {"Connection", "keep-alive"}, {"Connection", "upgrade"}} << true;
        QTest::newRow("token inside a longer one") << Headers {websocket, {"Connection", "xupgrade"}} << false;
        QTest::newRow("token before a longer one") << Headers {websocket, {"Connection", "upgrades"}} << false;
        QTest::newRow("token with more after a space") << Headers {websocket, {"Connection", "upgrade x"}} << false;
        QTest::newRow("no upgrade token") << Headers {websocket, {"Connection", "keep-alive"}} << false;
        QTest::newRow("no Connection header") << Headers {websocket} << false;
        QTest::newRow("another protocol") << Headers {{"Upgrade", "h2c"}, {"Connection", "Upgrade"}} << false;
        QTest::newRow("a list of protocols") << Headers {{"Upgrade", "websocket, h2c"}, {"Connection", "Upgrade"}} << false;
        QTest::newRow("no Upgrade header") << Headers {{"Connection", "Upgrade"}} << false;
    }

    void isAsked()
    {
        QFETCH(Headers, headers);
        QFETCH(bool, asked);
        QCOMPARE(WebSocketUpgrade::isAsked(headers), asked);
    }
};

QTEST_APPLESS_MAIN(TestWebSocketUpgrade)
#include "tst_websocketupgrade.moc"
