/*
 * Models a clipboard whose ownership is one flag, ours: putText() sets it, restore() and
 * copyFromElsewhere() clear it. A paste begins with startPaste(), which notes the text of that
 * moment, and ends when fetch() delivers it or dropPaste() gives it up. The waiting coroutines
 * poll this state on 2 ms timers, so they need a running event loop to resume.
 */
#include "platform/fake/FakeClipboard.h"

#include <QCoroTimer>

#include <algorithm>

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
    putTexts << text;
}

void FakeClipboard::restore(const ClipboardSnapshot &snapshot)
{
    content = snapshot;
    ours = false;
    primary.reset();
    ++restoreCount;
}

quint64 FakeClipboard::startPaste()
{
    pastes.append({text(), false});
    // The count after appending, so the first paste is 1 and 0 never names one.
    return quint64(pastes.size());
}

void FakeClipboard::dropPaste(quint64 paste)
{
    pastes[qsizetype(paste) - 1].dropped = true;
}

QCoro::Task<> FakeClipboard::pasteUnanswered(quint64 paste)
{
    if (!windowFrozen)
        dropPaste(paste);
    co_return;
}

QCoro::Task<bool> FakeClipboard::pasteDelivered(quint64 paste, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto delivered = [this, paste] {
        return paste > 0 && paste <= quint64(pastes.size()) && pastes.at(qsizetype(paste) - 1).delivered;
    };
    // Losing the clipboard ends the wait early; the answer is then whether the paste had been
    // delivered by that time.
    while (ours && !delivered()) {
        if (std::chrono::steady_clock::now() >= deadline)
            co_return false;
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    }
    co_return delivered();
}

QCoro::Task<bool> FakeClipboard::pastesAnswered(bool, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto waiting = [this] {
        return std::any_of(pastes.cbegin(), pastes.cend(),
                           [](const Paste &paste) { return !paste.delivered && !paste.dropped; });
    };
    // Dropped pastes are not waited for, and losing the clipboard ends the wait with true even if
    // pastes are pending.
    while (ours && waiting()) {
        if (std::chrono::steady_clock::now() >= deadline)
            co_return false;
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    }
    co_return true;
}

QCoro::Task<> FakeClipboard::quietFor(std::chrono::milliseconds spell, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // lastFetch is read anew on each pass, so a fetch() during the wait extends it, up to end.
    // With a spell of 50 ms and a limit of 200 ms, a fetch 20 ms before the call leaves about 30
    // ms to wait.
    while (ours && std::chrono::steady_clock::now() < std::min(lastFetch + spell, end))
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
}

void FakeClipboard::copyFromElsewhere(const ClipboardSnapshot &snapshot)
{
    content = snapshot;
    ours = false;
}

bool FakeClipboard::holdsDeliveredText()
{
    // A delivered paste counts only if its text is what the clipboard holds now.
    return ours && std::any_of(pastes.cbegin(), pastes.cend(), [this](const Paste &paste) {
               return paste.delivered && paste.text == text();
           });
}

QString FakeClipboard::fetch()
{
    lastFetch = std::chrono::steady_clock::now();
    for (Paste &paste : pastes) {
        if (!paste.delivered && !paste.dropped) {
            paste.delivered = true;
            return paste.text;
        }
    }
    return text();
}

QString FakeClipboard::text() const
{
    for (const auto &[format, bytes] : content)
        if (format == QLatin1String("text/plain"))
            return QString::fromUtf8(bytes);
    return {};
}
