#include "platform/fake/FakeClipboard.h"

#include <QCoroTimer>

std::optional<ClipboardSnapshot> FakeClipboard::snapshot()
{
    if (tooLarge)
        return std::nullopt;
    return content;
}

void FakeClipboard::putText(const QString &text)
{
    content = {{QStringLiteral("text/plain"), text.toUtf8()},
               {QString::fromLatin1(transientFormat), QByteArray(transientValue)}};
    ours = true;
    fetched = false;
    putTexts << text;
}

void FakeClipboard::restore(const ClipboardSnapshot &snapshot)
{
    content = snapshot;
    ours = false;
    primary.reset();
    ++restoreCount;
}

QCoro::Task<bool> FakeClipboard::deliveredToFrontWindow(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (ours && !fetched) {
        if (std::chrono::steady_clock::now() >= deadline)
            co_return false;
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    }
    co_return ours;
}

QCoro::Task<> FakeClipboard::quietFor(std::chrono::milliseconds spell, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (ours && std::chrono::steady_clock::now() < std::min(lastFetch + spell, end))
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
}

void FakeClipboard::copyFromElsewhere(const ClipboardSnapshot &snapshot)
{
    content = snapshot;
    ours = false;
}

QString FakeClipboard::fetch()
{
    fetched = true;
    lastFetch = std::chrono::steady_clock::now();
    return text();
}

QString FakeClipboard::text() const
{
    for (const auto &[format, bytes] : content)
        if (format == QLatin1String("text/plain"))
            return QString::fromUtf8(bytes);
    return {};
}
