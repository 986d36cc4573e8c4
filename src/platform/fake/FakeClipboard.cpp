#include "platform/fake/FakeClipboard.h"

void FakeClipboard::putText(const QString &text)
{
    content = {{QStringLiteral("text/plain"), text.toUtf8()}};
    ours = true;
    putTexts << text;
}

void FakeClipboard::restore(const ClipboardSnapshot &snapshot)
{
    content = snapshot;
    ours = false;
    ++restoreCount;
}

void FakeClipboard::copyFromElsewhere(const ClipboardSnapshot &snapshot)
{
    content = snapshot;
    ours = false;
}

QString FakeClipboard::text() const
{
    for (const auto &[format, bytes] : content)
        if (format == QLatin1String("text/plain"))
            return QString::fromUtf8(bytes);
    return {};
}
