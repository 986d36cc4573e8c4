#pragma once

#include "platform/Clipboard.h"

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QMimeData>
#include <QObject>
#include <QPointer>

struct xcb_connection_t;
typedef struct _XDisplay Display;

// QClipboard of this process. While we own the X selection, this process
// serves it, so the event loop must keep running. Which clients fetch our
// content is read from the selection requests that reach Qt's connection.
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
    void restore(const ClipboardSnapshot &snapshot) override;
    QCoro::Task<bool> fetchedByFrontWindow(std::chrono::milliseconds timeout) override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    // A client fetched our content; it has been served by the time this arrives.
    void contentFetched();

private:
    // The X client (connection) that created window.
    quint32 clientOf(quint32 window) const { return window & ~m_resourceMask; }
    std::optional<quint32> frontClient() const;
    bool fetchedBy(std::optional<quint32> client) const;

    QPointer<QMimeData> m_ours;
    QPointer<QMimeData> m_oursPrimary;
    xcb_connection_t *m_connection = nullptr; // Qt's; none on other platforms
    Display *m_display = nullptr;             // Qt's
    quint32 m_resourceMask = 0;
    quint32 m_clipboardAtom = 0;
    quint32 m_primaryAtom = 0;
    QList<quint32> m_metaTargets; // questions about the content, not the content
    QList<quint32> m_fetchedBy;   // clients that fetched our content since putText()
};
