#include "app/TextInjector.h"

#include "shared/DebugLog.h"
#include "platform/FocusedTextField.h"
#include "platform/KeySynthesizer.h"
#include "shared/Detach.h"
#include "shared/MainThread.h"

#include <QCoroTimer>

#include <array>

namespace {

// The number the log gives a failed lookup ("error=-25212"), as the log has
// always written it.
int loggedCode(LookupError error)
{
    switch (error) {
    case LookupError::noAnswer: return -25204;
    case LookupError::notOnBus: return -25212;
    case LookupError::noFocusedElement: break;
    }
    return -25200;
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

struct Reason
{
    bool applies;
    QString line;
};

// Why the paste runs, in the order the reasons are tried, with the line each logs on success.
std::array<Reason, 3> pasteReasons(bool foundTextElement, bool axNotImplemented, bool gotFocusedElement)
{
    return {{
        {foundTextElement, QStringLiteral("剪贴板粘贴注入成功（AX 找到文本框但写入失败）")},
        {axNotImplemented, QStringLiteral("剪贴板粘贴注入成功（AX 未实现，降级粘贴）")},
        {gotFocusedElement, QStringLiteral("剪贴板粘贴注入成功（焦点元素角色不匹配，兜底粘贴）")},
    }};
}

QString failureLine(bool foundTextElement, bool axNotImplemented, bool gotFocusedElement)
{
    return QStringLiteral("注入失败，无合适输入框 (foundTextElement=%1, axNotImplemented=%2, "
                          "gotFocusedElement=%3)")
        .arg(flag(foundTextElement), flag(axNotImplemented), flag(gotFocusedElement));
}

} // namespace

TextInjector::TextInjector(std::shared_ptr<FocusedTextField> focus, std::shared_ptr<Clipboard> clipboard,
                           std::shared_ptr<KeySynthesizer> keys, QObject *parent)
    : QObject(parent)
    , m_focus(std::move(focus))
    , m_clipboard(std::move(clipboard))
    , m_keys(std::move(keys))
{
}

TextInjector::~TextInjector()
{
    if (m_restorePending && m_saved && m_clipboard->holdsOurText())
        m_clipboard->restore(*m_saved);
}

QCoro::Task<TextInjector::Outcome> TextInjector::injectText(QString text, std::shared_ptr<Hold> hold)
{
    MainThread::expect(LogTags::injector, "TextInjector::injectText");
    QPointer<TextInjector> self(this);
    m_gotFocusedElement = m_foundTextElement = m_axNotImplemented = m_writeMayLand = m_partlyWritten = false;
    m_field.reset();
    m_fieldValue.reset();

    const bool inserted = co_await injectViaAccessibility(text, hold);
    if (!self)
        co_return Outcome::noTarget;
    if (hold->cancelled)
        co_return Outcome::cancelled;
    if (inserted) {
        debugLog(LogTags::injector, QStringLiteral("AX API 注入成功"));
        co_return Outcome::inserted;
    }
    if (m_writeMayLand)
        co_return Outcome::noTarget; // a paste could bring the text a second time
    if (m_partlyWritten)
        co_return Outcome::partlyInserted; // a paste on top would bring part of it twice

    for (const Reason &reason : pasteReasons(m_foundTextElement, m_axNotImplemented, m_gotFocusedElement)) {
        if (!reason.applies)
            continue;
        const std::optional<Outcome> pasted = co_await injectViaPaste(text, hold);
        if (!self)
            co_return Outcome::noTarget;
        if (hold->cancelled && !hold->sent)
            co_return Outcome::cancelled;
        if (!pasted)
            continue;
        if (injected(*pasted))
            debugLog(LogTags::injector, reason.line);
        co_return *pasted;
    }
    debugWarning(LogTags::injector, failureLine(m_foundTextElement, m_axNotImplemented, m_gotFocusedElement));
    co_return Outcome::noTarget;
}

QCoro::Task<bool> TextInjector::injectViaAccessibility(QString text, std::shared_ptr<Hold> hold)
{
    QPointer<TextInjector> self(this);
    const std::shared_ptr<FocusedTextField> focus = m_focus;
    const std::optional<QString> application = co_await focus->frontApplicationName();
    if (!self)
        co_return false;
    if (!application) {
        debugLog(LogTags::injector, QStringLiteral("无前台应用"));
        co_return false;
    }
    const QString name = application->isEmpty() ? QStringLiteral("?") : *application;
    const FocusLookup lookup = co_await focus->focusedElement();
    if (!self)
        co_return false;
    if (!lookup.element) {
        const LookupError error = lookup.error.value_or(LookupError::noFocusedElement);
        debugLog(LogTags::injector, QStringLiteral("无焦点元素: app=%1, error=%2").arg(name).arg(loggedCode(error)));
        // An application on the bus may still show no focused element
        // (Chromium and Electron without a screen reader): it gets the paste,
        // as one off the bus does, confirmed by its fetch of the text.
        if (error != LookupError::noAnswer)
            m_axNotImplemented = true;
        co_return false;
    }
    const std::shared_ptr<FocusedElement> element = lookup.element;
    // A password field is no place for dictated text, by any way.
    const bool password = co_await element->isPassword();
    if (!self)
        co_return false;
    if (password) {
        debugLog(LogTags::injector, QStringLiteral("焦点元素是密码框，不注入: app=") + name);
        co_return false;
    }
    const std::optional<ElementRole> role = co_await element->role();
    if (!self)
        co_return false;
    if (role && role->takesNoText) {
        debugLog(LogTags::injector, QStringLiteral("焦点元素是不接受文字的控件: role=%1, app=%2").arg(role->name, name));
        co_return false;
    }
    m_gotFocusedElement = true; // it may take a paste
    if (!role) {
        debugLog(LogTags::injector, QStringLiteral("焦点元素无 role 属性: app=") + name);
        co_return false;
    }
    if (!role->field) {
        debugLog(LogTags::injector, QStringLiteral("焦点元素角色不匹配: role=%1, app=%2").arg(role->name, name));
        co_return false;
    }
    m_foundTextElement = true;
    const std::optional<QString> before = co_await element->value();
    if (!self || hold->cancelled)
        co_return false;
    hold->sent = true;
    const std::optional<bool> written = co_await element->replaceSelection(text);
    if (!self)
        co_return false;
    if (written == false) {
        hold->sent = false; // nothing was written: a paste may still follow
        m_field = element;
        m_fieldValue = before;
        co_return false;
    }
    // The write may still be on its way when it got no answer. The
    // application handles calls in order, so its first answer after the
    // write tells what the field holds.
    const std::optional<std::optional<QString>> answered = co_await answeredValue(element);
    if (!self)
        co_return false;
    if (!answered) {
        m_writeMayLand = true;
        debugWarning(LogTags::injector, QStringLiteral("写入未在时限内得到应答，不再粘贴，以免文字出现两次"));
        co_return false;
    }
    const std::optional<QString> &after = *answered;
    // Only the whole text counts: a toolkit that counts the length in
    // other units, or a field with a length limit, keeps part of it.
    const qsizetype copiesBefore = before ? before->count(text) : 0;
    if (after && after->count(text) > copiesBefore) {
        debugLog(LogTags::injector, QStringLiteral("kAXSelectedText 注入成功"));
        co_return true;
    }
    if (after == before) {
        debugWarning(LogTags::injector, QStringLiteral("kAXSelectedText 静默失败（值未变），回退到剪贴板"));
        hold->sent = written.has_value();
        m_field = element;
        m_fieldValue = before;
        co_return false;
    }
    m_partlyWritten = true;
    debugWarning(LogTags::injector, QStringLiteral("kAXSelectedText 只写入了部分文字，不再粘贴，整段文字交给用户复制"));
    co_return false;
}

QCoro::Task<std::optional<std::optional<QString>>> TextInjector::answeredValue(std::shared_ptr<FocusedElement> field)
{
    QPointer<TextInjector> self(this);
    const auto deadline = std::chrono::steady_clock::now() + m_timing.fetchWait;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::optional<QString> value = co_await field->value();
        if (!self)
            co_return std::nullopt;
        if (value)
            co_return value;
        co_await QCoro::sleepFor(m_timing.valuePoll);
        if (!self)
            co_return std::nullopt;
    }
    co_return std::nullopt;
}

QCoro::Task<bool> TextInjector::waitForModifiersUp()
{
    QPointer<TextInjector> self(this);
    auto waited = std::chrono::milliseconds(0);
    while (m_keys->modifiersHeld()) {
        if (waited >= m_timing.modifierWait)
            co_return false;
        co_await QCoro::sleepFor(m_timing.modifierPoll);
        if (!self)
            co_return false;
        waited += m_timing.modifierPoll;
    }
    co_return true;
}

QCoro::Task<std::optional<TextInjector::Outcome>> TextInjector::injectViaPaste(QString text, std::shared_ptr<Hold> hold)
{
    QPointer<TextInjector> self(this);
    const std::shared_ptr<FocusedElement> field = m_field;
    const std::optional<QString> fieldValue = m_fieldValue;
    // A paste sent while the user still holds the hot key's modifier would
    // arrive as another shortcut.
    const bool modifiersUp = co_await waitForModifiersUp();
    if (!self || hold->cancelled)
        co_return std::nullopt;
    if (!modifiersUp) {
        debugWarning(LogTags::injector, QStringLiteral("修饰键一直未松开，未发送粘贴"));
        co_return std::nullopt;
    }

    // While the keys of an earlier paste to this window wait unanswered (the
    // window is frozen or busy), its next request gets that paste's text:
    // a paste sent now would bring it, or this text, a second time.
    const std::shared_ptr<Clipboard> clipboard = m_clipboard;
    const bool answered = co_await clipboard->pastesAnswered(true, m_timing.fetchWait);
    if (!self || hold->cancelled)
        co_return std::nullopt;
    if (!answered) {
        debugWarning(LogTags::injector, QStringLiteral("目标窗口尚未取走上一次粘贴的内容，本次不再粘贴"));
        co_return Outcome::noTarget;
    }

    // What the user had stays kept while texts of ours that landed hold the
    // clipboard (one that was left there and landed late included), to come
    // back after the next confirmed paste; a text offered for copying that
    // did not land is what the user has now. No snapshot: the content was
    // too large to keep and is not put back.
    if (!m_keepingUsers || !m_clipboard->holdsDeliveredText()) {
        m_saved = m_clipboard->snapshot();
        m_keepingUsers = true;
        if (!m_saved)
            debugWarning(LogTags::injector, QStringLiteral("剪贴板内容过大（单项超过 %1 MB），不保存，粘贴后不恢复")
                             .arg(Clipboard::maxFormatBytes / (1024 * 1024)));
    }
    hold->sent = true;
    m_clipboard->putText(text);
    if (m_keys->pastesPrimarySelection())
        m_clipboard->putPrimaryText(text);
    const quint64 paste = m_clipboard->startPaste();
    if (!m_keys->sendPaste()) {
        m_clipboard->dropPaste(paste);
        hold->sent = false;
        debugWarning(LogTags::injector, QStringLiteral("无法发送粘贴按键"));
        if (m_saved && m_clipboard->holdsOurText())
            m_clipboard->restore(*m_saved);
        finishRestore();
        ++m_pasteGeneration; // an earlier paste waiting to restore has nothing left to do
        co_return std::nullopt;
    }
    const quint64 generation = ++m_pasteGeneration;
    m_restorePending = true;

    const Outcome outcome = field && fieldValue ? co_await waitForPastedText(field, *fieldValue, text, paste)
                                                : co_await waitForDelivery(paste);
    if (!self)
        co_return std::nullopt;
    // Unconfirmed, the text stays for the user to paste by hand, and for
    // the paste if it is answered late; what the user had is still kept.
    if (outcome == Outcome::leftOnClipboard) {
        if (generation == m_pasteGeneration)
            m_restorePending = false;
        co_await clipboard->pasteUnanswered(paste);
        if (!self)
            co_return std::nullopt;
    } else {
        detach(restoreAfterDelivery(generation));
    }
    co_return outcome;
}

QCoro::Task<TextInjector::Outcome> TextInjector::waitForPastedText(std::shared_ptr<FocusedElement> field,
                                                                   QString before, QString text, quint64 paste)
{
    QPointer<TextInjector> self(this);
    const std::shared_ptr<Clipboard> clipboard = m_clipboard;
    const auto deadline = std::chrono::steady_clock::now() + m_timing.fetchWait;
    while (true) {
        const std::optional<QString> now = co_await field->value();
        if (!self)
            co_return Outcome::leftOnClipboard;
        if (now && *now != before && now->contains(text))
            co_return Outcome::pasted;
        // The target received the whole text: a busy application may not
        // answer on the bus meanwhile, and a field may read back the text in
        // another form than it was written (characters outside the Basic
        // Multilingual Plane).
        const bool delivered = co_await clipboard->pasteDelivered(paste, std::chrono::milliseconds(0));
        if (!self)
            co_return Outcome::leftOnClipboard;
        if (delivered)
            co_return Outcome::pasted;
        if (std::chrono::steady_clock::now() >= deadline) {
            debugWarning(LogTags::injector, QStringLiteral("粘贴后输入框内容未变，文本留在剪贴板"));
            co_return Outcome::leftOnClipboard;
        }
        co_await QCoro::sleepFor(m_timing.valuePoll);
        if (!self)
            co_return Outcome::leftOnClipboard;
    }
}

QCoro::Task<TextInjector::Outcome> TextInjector::waitForDelivery(quint64 paste)
{
    QPointer<TextInjector> self(this);
    const std::shared_ptr<Clipboard> clipboard = m_clipboard;
    const bool delivered = co_await clipboard->pasteDelivered(paste, m_timing.fetchWait);
    if (!self || delivered)
        co_return Outcome::pasteDelivered;
    // Nothing received the text (a button, a terminal reading the shortcut
    // as a control character, an application still busy), or another copy
    // replaced it: the text is offered for the user to paste by hand.
    debugWarning(LogTags::injector, QStringLiteral("目标窗口未在时限内取走粘贴内容，文本留在剪贴板"));
    co_return Outcome::leftOnClipboard;
}

QCoro::Task<> TextInjector::restoreAfterDelivery(quint64 generation)
{
    QPointer<TextInjector> self(this);
    // The target may still ask for other formats: keep serving until it stops.
    const std::shared_ptr<Clipboard> clipboard = m_clipboard;
    co_await clipboard->quietFor(m_timing.quietSpell, m_timing.fetchWait);
    if (!self || generation != m_pasteGeneration) // gone, or a newer paste took over the restore
        co_return;
    if (!m_clipboard->holdsOurText())
        debugLog(LogTags::injector, QStringLiteral("剪贴板已被其他内容替换，不再恢复"));
    else if (m_saved)
        m_clipboard->restore(*m_saved);
    finishRestore();
}

void TextInjector::offer(const QString &text)
{
    MainThread::expect(LogTags::injector, "TextInjector::offer");
    ++m_pasteGeneration; // a restore still waiting would take it away
    m_restorePending = false;
    m_clipboard->putText(text);
}

void TextInjector::finishRestore()
{
    m_restorePending = false;
    m_keepingUsers = false;
    m_saved.reset();
}
