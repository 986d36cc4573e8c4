#pragma once

#include "platform/Clipboard.h"

#include <QStringList>

// An in-memory clipboard that records what was put there and restored.
class FakeClipboard : public Clipboard
{
public:
    std::optional<ClipboardSnapshot> snapshot() override;
    void putText(const QString &text) override;
    void putPrimaryText(const QString &text) override { primary = text; }
    bool holdsOurText() override { return ours; }
    bool holdsDeliveredText() override;
    void restore(const ClipboardSnapshot &snapshot) override;
    quint64 startPaste() override;
    void dropPaste(quint64 paste) override;
    // The window answers at once unless frozen: its paste then stops waiting.
    QCoro::Task<> pasteUnanswered(quint64 paste) override;
    bool windowFrozen = false;
    // Poll (every few milliseconds) until fetch() has answered the paste, or every paste.
    QCoro::Task<bool> pasteDelivered(quint64 paste, std::chrono::milliseconds timeout) override;
    QCoro::Task<bool> pastesAnswered(bool frontWindowOnly, std::chrono::milliseconds timeout) override;
    // Waits until spell has passed since the last fetch().
    QCoro::Task<> quietFor(std::chrono::milliseconds spell, std::chrono::milliseconds limit) override;

    // Another application copies something: the clipboard is no longer ours.
    void copyFromElsewhere(const ClipboardSnapshot &snapshot);
    // The front window fetches the clipboard's text, as a paste does: the
    // text of its oldest paste not answered yet, else what the clipboard holds.
    QString fetch();
    QString text() const;

    ClipboardSnapshot content;
    bool ours = false;
    struct Paste
    {
        QString text;
        bool delivered = false;
        bool dropped = false;
    };
    QList<Paste> pastes; // each paste's number is its index + 1
    std::chrono::steady_clock::time_point lastFetch;
    bool tooLarge = false; // the snapshot finds a format too large to keep
    QStringList putTexts;
    std::optional<QString> primary; // the primary selection, while ours
    int restoreCount = 0;
};
