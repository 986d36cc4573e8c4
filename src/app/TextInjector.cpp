#include "app/TextInjector.h"

#include "shared/DebugLog.h"
#include "platform/FocusedTextField.h"
#include "platform/KeySynthesizer.h"

#include <QPointer>
#include <QStringList>

#include <QCoroTimer>

namespace {

const QStringList textRoles {QStringLiteral("AXTextField"), QStringLiteral("AXTextArea"),
                             QStringLiteral("AXComboBox"), QStringLiteral("AXSearchField")};

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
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

TextInjector::~TextInjector() = default;

QCoro::Task<TextInjector::Outcome> TextInjector::injectText(QString text)
{
    QPointer<TextInjector> self(this);
    m_gotFocusedElement = m_foundTextElement = m_axNotImplemented = false;
    m_field.reset();
    m_fieldValue.reset();

    if (injectViaAccessibility(text)) {
        debugLog(QStringLiteral("[Injector] AX API 注入成功"));
        co_return Outcome::Inserted;
    }

    struct Reason
    {
        bool applies;
        QString line;
    };
    const Reason reasons[] = {
        {m_foundTextElement, QStringLiteral("[Injector] 剪贴板粘贴注入成功（AX 找到文本框但写入失败）")},
        {m_axNotImplemented, QStringLiteral("[Injector] 剪贴板粘贴注入成功（AX 未实现，降级粘贴）")},
        {m_gotFocusedElement, QStringLiteral("[Injector] 剪贴板粘贴注入成功（焦点元素角色不匹配，兜底粘贴）")},
    };
    for (const Reason &reason : reasons) {
        if (!reason.applies)
            continue;
        const std::optional<Outcome> pasted = co_await injectViaPaste(text);
        if (!self)
            co_return Outcome::NoTarget;
        if (!pasted)
            continue;
        if (*pasted == Outcome::LeftOnClipboard)
            debugLog(QStringLiteral("[Injector] 粘贴后输入框内容未变，文本留在剪贴板"));
        else
            debugLog(reason.line);
        co_return *pasted;
    }
    debugLog(QStringLiteral("[Injector] 注入失败，无合适输入框 (foundTextElement=%1, axNotImplemented=%2, "
                            "gotFocusedElement=%3)")
                 .arg(flag(m_foundTextElement), flag(m_axNotImplemented), flag(m_gotFocusedElement)));
    co_return Outcome::NoTarget;
}

bool TextInjector::injectViaAccessibility(const QString &text)
{
    const std::optional<QString> application = m_focus->frontApplicationName();
    if (!application) {
        debugLog(QStringLiteral("[Injector] 无前台应用"));
        return false;
    }
    const QString name = application->isEmpty() ? QStringLiteral("?") : *application;
    FocusLookup lookup = m_focus->focusedElement();
    if (!lookup.element) {
        const int error = lookup.error != 0 ? lookup.error : FocusedTextField::errorFailure;
        debugLog(QStringLiteral("[Injector] 无焦点元素: app=%1, error=%2").arg(name).arg(error));
        if (error == FocusedTextField::errorNoValue)
            m_axNotImplemented = true;
        return false;
    }
    std::unique_ptr<FocusedElement> element = std::move(lookup.element);
    // A password field is no place for dictated text, by any way.
    if (element->isPassword()) {
        debugLog(QStringLiteral("[Injector] 焦点元素是密码框，不注入: app=") + name);
        return false;
    }
    m_gotFocusedElement = true;
    const std::optional<QString> role = element->role();
    if (!role) {
        debugLog(QStringLiteral("[Injector] 焦点元素无 role 属性: app=") + name);
        return false;
    }
    if (!textRoles.contains(*role)) {
        debugLog(QStringLiteral("[Injector] 焦点元素角色不匹配: role=%1, app=%2")
                     .arg(*role, m_focus->frontApplicationName().value_or(QStringLiteral("?"))));
        return false;
    }
    m_foundTextElement = true;
    const std::optional<QString> before = element->value();
    if (!element->replaceSelection(text)) {
        m_field = std::move(element);
        m_fieldValue = before;
        return false;
    }
    const std::optional<QString> after = element->value();
    if (after == before) {
        debugLog(QStringLiteral("[Injector] kAXSelectedText 静默失败（值未变），回退到剪贴板"));
        m_field = std::move(element);
        m_fieldValue = before;
        return false;
    }
    debugLog(QStringLiteral("[Injector] kAXSelectedText 注入成功"));
    return true;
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

QCoro::Task<std::optional<TextInjector::Outcome>> TextInjector::injectViaPaste(QString text)
{
    QPointer<TextInjector> self(this);
    const std::shared_ptr<FocusedElement> field = m_field;
    const std::optional<QString> fieldValue = m_fieldValue;
    // A paste sent while the user still holds the hot key's modifier would
    // arrive as another shortcut.
    if (!co_await waitForModifiersUp()) {
        if (self)
            debugLog(QStringLiteral("[Injector] 修饰键一直未松开，未发送粘贴"));
        co_return std::nullopt;
    }
    if (!self)
        co_return std::nullopt;

    const ClipboardSnapshot saved = m_pendingRestore ? *m_pendingRestore : m_clipboard->snapshot();
    m_clipboard->putText(text);
    if (!m_keys->sendPaste()) {
        debugLog(QStringLiteral("[Injector] 无法发送粘贴按键"));
        if (m_clipboard->holdsOurText())
            m_clipboard->restore(saved);
        m_pendingRestore.reset();
        ++m_pasteGeneration; // an earlier paste waiting to restore has nothing left to do
        co_return std::nullopt;
    }
    m_pendingRestore = saved;
    const quint64 generation = ++m_pasteGeneration;
    // The target fetches the text from us: keep serving it until the restore.
    co_await QCoro::sleepFor(m_timing.restoreDelay);
    if (!self)
        co_return std::nullopt;

    Outcome outcome = Outcome::PasteUnconfirmed;
    if (field && fieldValue) {
        const std::optional<QString> after = field->value();
        outcome = after && after != fieldValue ? Outcome::Pasted : Outcome::LeftOnClipboard;
    }
    if (generation != m_pasteGeneration || !m_pendingRestore) // a newer paste took over the restore
        co_return outcome;
    if (outcome != Outcome::LeftOnClipboard) {
        if (m_clipboard->holdsOurText())
            m_clipboard->restore(*m_pendingRestore);
        else
            debugLog(QStringLiteral("[Injector] 剪贴板已被其他内容替换，不再恢复"));
    }
    m_pendingRestore.reset();
    co_return outcome;
}
