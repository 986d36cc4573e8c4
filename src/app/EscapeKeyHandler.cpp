#include "app/EscapeKeyHandler.h"

#include "platform/EscapeKeyGrab.h"
#include "shared/DebugLog.h"
#include "shared/MainThread.h"

namespace {

void logFallback()
{
    debugWarning(LogTags::app, QStringLiteral("无法独占 Esc（X11 的按键独占被拒绝），回退到只监听（Esc 仍会传给前台应用）"));
}

} // namespace

EscapeKeyHandler::EscapeKeyHandler(std::shared_ptr<KeyEventSource> keys, EscapeKeyGrab &grab,
                                   std::function<bool()> wantsEscape, std::function<void()> onEscape,
                                   QObject *parent)
    : QObject(parent)
    , m_keys(std::move(keys))
    , m_grab(grab)
    , m_wantsEscape(std::move(wantsEscape))
    , m_onEscape(std::move(onEscape))
{
}

EscapeKeyHandler::~EscapeKeyHandler()
{
    if (m_grab.isArmed())
        m_grab.release();
}

void EscapeKeyHandler::install()
{
    MainThread::expect(LogTags::app, "EscapeKeyHandler::install");
    if (!m_installed) {
        m_installed = true;
        connect(m_keys.get(), &KeyEventSource::keyEvent, this, &EscapeKeyHandler::onKeyEvent);
        if (!m_keys->isRunning())
            m_keys->start();
    }
    // Try the grab once now, so the log tells at start-up which way Escape works.
    const bool wasArmed = m_grab.isArmed();
    if (wasArmed || m_grab.arm()) {
        debugLog(LogTags::app, QStringLiteral("Esc 可独占（X11 按键独占，录音时 Esc 不会传给前台应用）"));
        if (!wasArmed)
            m_grab.release();
    } else {
        logFallback();
    }
    m_refused = false;
    update();
}

void EscapeKeyHandler::update()
{
    MainThread::expect(LogTags::app, "EscapeKeyHandler::update");
    if (!m_installed)
        return;
    if (!m_wantsEscape()) {
        m_refused = false;
        if (m_grab.isArmed())
            m_grab.release();
        return;
    }
    if (m_grab.isArmed() || m_refused)
        return;
    if (!m_grab.arm()) {
        m_refused = true; // once per stretch; listening goes on
        logFallback();
    }
}

void EscapeKeyHandler::onKeyEvent(const KeyEvent &event)
{
    // The key source reports each press once, also while the grab holds
    // Escape (raw events reach every listener); the grab reports nothing.
    // The grab takes Escape alone: with Shift, Ctrl, Alt or Super it is the
    // front application's shortcut, which it still receives, and it leaves
    // the dictation alone.
    if (event.kind != KeyEvent::Kind::keyDown || event.keyCode != keyCodeOf(Key::escape) || !m_onEscape)
        return;
    if (event.modifierFlags & ModifierFlag::comboMask)
        return;
    m_onEscape();
}
