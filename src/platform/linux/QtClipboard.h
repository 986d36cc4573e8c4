#pragma once

#include "platform/Clipboard.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QClipboard>
#include <QList>
#include <QMimeData>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

struct xcb_connection_t;
struct xcb_selection_request_event_t;
typedef struct _XDisplay Display;

// QClipboard of this process. While we own the X selection, this process
// serves it, so the event loop must keep running. While the clipboard (or
// the primary selection) holds our text, we answer the requests for it
// ourselves, on Qt's connection, so that we know which client received the
// whole text: each text format in its own encoding, large texts in pieces
// (INCR). The rest (the time of ownership, several formats at once, the
// content the user had) Qt serves.
class QtClipboard : public QObject, public Clipboard, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    QtClipboard();
    ~QtClipboard() override;

    std::optional<ClipboardSnapshot> snapshot() override;
    void putText(const QString &text) override;
    void putPrimaryText(const QString &text) override;
    bool holdsOurText() override;
    bool holdsDeliveredText() override;
    void restore(const ClipboardSnapshot &snapshot) override;
    quint64 startPaste() override;
    void dropPaste(quint64 paste) override;
    QCoro::Task<> pasteUnanswered(quint64 paste) override;
    QCoro::Task<bool> pasteDelivered(quint64 paste, std::chrono::milliseconds timeout) override;
    QCoro::Task<bool> pastesAnswered(bool frontWindowOnly, std::chrono::milliseconds timeout) override;
    QCoro::Task<> quietFor(std::chrono::milliseconds spell, std::chrono::milliseconds limit) override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    // A paste's window received the paste's text whole.
    void textDelivered();

private:
    // An answer too large for one request, handed over in pieces as the
    // requestor deletes each one.
    struct Transfer
    {
        quint32 window = 0;
        quint32 property = 0;
        quint32 type = 0;
        quint64 paste = 0; // the paste whose text this is; none when 0
        QByteArray bytes;
        qsizetype sent = 0;
        bool finished = false; // the closing empty piece is written
        std::chrono::steady_clock::time_point lastStep;
    };

    // The X client (connection) that created window.
    quint32 clientOf(quint32 window) const { return window & ~m_resourceMask; }
    std::optional<quint32> frontClient() const;
    // A paste sent to a window, and whether its client has received the text.
    struct Paste
    {
        quint64 id = 0;
        std::optional<quint32> client; // none: no front window was known, any client's request answers it
        quint32 window = 0;
        QString text;
        std::chrono::steady_clock::time_point sentAt;
        bool delivered = false;
        bool givenUp = false; // its window is alive and did not ask for it
        // Not received yet, and still expected: a window that has not asked
        // for this long took the keys for something else, or is gone.
        bool waiting() const;
    };
    static constexpr std::chrono::seconds pasteLife {60};
    // The oldest paste the client has not received yet.
    const Paste *waitingPasteOf(quint32 client) const;
    bool unanswered(bool frontWindowOnly, std::optional<quint32> front) const;
    bool isDelivered(quint64 paste) const;
    // Whether window answers a ping (_NET_WM_PING) at once, as the window
    // of an application that is neither frozen nor busy does.
    static QCoro::Task<bool> answersPing(quint32 window);
    // Resolves true once done() holds after deliveries, or this process no
    // longer owns a selection; false when timeout passes first.
    QCoro::Task<bool> deliveredWithin(std::function<bool()> done, std::chrono::milliseconds timeout);
    // Whether this process owns the clipboard or the primary selection, and so answers pastes.
    bool servesPastes() const;
    // Whether the selection holds our text; the text when it does.
    const QString *ourTextOn(quint32 selection);
    // Answers a request for text; a complete answer delivers paste (none when 0).
    bool answer(const xcb_selection_request_event_t &request, const QString &text, quint64 paste);
    void notify(const xcb_selection_request_event_t &request, quint32 property);
    bool writeProperty(quint32 window, quint32 property, quint32 type, int format, const void *data, quint32 length);
    void continueTransfer(quint32 window, quint32 property);
    void delivered(quint64 paste);
    // Every format the clipboard (or the primary selection) offers now; none when one is too large.
    static std::optional<ClipboardSnapshot> snapshotOf(QClipboard::Mode mode);
    // The X server's time now, read through a connection of our own.
    quint32 serverTime();

    QPointer<QMimeData> m_ours;
    QPointer<QMimeData> m_oursPrimary;
    QString m_text;
    QString m_primaryText;
    xcb_connection_t *m_connection = nullptr; // Qt's; none on other platforms
    Display *m_display = nullptr;             // Qt's
    quint32 m_resourceMask = 0;
    xcb_connection_t *m_timeConnection = nullptr; // ours, for serverTime()
    quint32 m_timeWindow = 0;
    // Our last few texts on each selection, oldest first, with the time each
    // went there: a request stamped before the newest comes from a paste sent
    // earlier (one still queued in a busy application), and gets the text
    // that paste was sent for.
    struct Owned
    {
        quint32 selection = 0;
        quint32 since = 0;
        std::optional<QString> text; // none: the selection went back to what the user had
    };
    QList<Owned> m_owned;
    void own(quint32 selection, std::optional<QString> text);
    qsizetype m_maxPiece = 0; // bytes that fit in one request
    quint32 m_clipboardAtom = 0;
    quint32 m_primaryAtom = 0;
    quint32 m_targetsAtom = 0;
    quint32 m_timestampAtom = 0;
    quint32 m_multipleAtom = 0;
    quint32 m_transientAtom = 0;
    quint32 m_incrAtom = 0;
    quint32 m_utf8Atom = 0;
    quint32 m_stringAtom = 0;
    quint32 m_compoundAtom = 0;
    quint32 m_textAtom = 0;
    QList<quint32> m_utf8Targets; // UTF8_STRING, text/plain;charset=utf-8, text/plain
    QList<Transfer> m_transfers;
    QList<Paste> m_pastes; // the last few, oldest first
    quint64 m_lastPaste = 0;
    // What the primary selection held before the first of our texts went
    // there, put back by restore(); none when it was too large to keep.
    std::optional<std::optional<ClipboardSnapshot>> m_userPrimary;
    std::chrono::steady_clock::time_point m_lastRequest;
};
