#pragma once

#include "platform/Clipboard.h"

// An in-memory clipboard that records what was put there and restored.
class FakeClipboard : public Clipboard
{
public:
    ClipboardSnapshot snapshot() override { return content; }
    void putText(const QString &text) override;
    bool holdsOurText() override { return ours; }
    void restore(const ClipboardSnapshot &snapshot) override;

    // Another application copies something: the clipboard is no longer ours.
    void copyFromElsewhere(const ClipboardSnapshot &snapshot);
    QString text() const;

    ClipboardSnapshot content;
    bool ours = false;
    QStringList putTexts;
    int restoreCount = 0;
};
