#pragma once

#include "platform/Clipboard.h"

#include <QMimeData>
#include <QPointer>

// QClipboard of this process. While we own the X selection, this process
// serves it, so the event loop must keep running.
class QtClipboard : public Clipboard
{
public:
    ClipboardSnapshot snapshot() override;
    void putText(const QString &text) override;
    bool holdsOurText() override;
    void restore(const ClipboardSnapshot &snapshot) override;

private:
    QPointer<QMimeData> m_ours;
};
