/*
 * Follows two streams of the same keystrokes: the key source decides what is taken or refused, and
 * an application-wide event filter withholds our windows' copies. Either copy of a key may come
 * first, so the filter can outlive the capture: it stays installed while the swallow timer runs or
 * a withheld key awaits its release. A taken key stops the capture before captured is emitted, so
 * receivers find it already ended.
 */
#include "mainwindow/HotKeyCapture.h"

#include "shared/DebugLog.h"
#include "shared/MainThread.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

namespace {

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock: return true;
    default: return false;
    }
}

} // namespace

HotKeyCapture::HotKeyCapture(KeyEventSource &source, FocusCheck ourWindowFocused, Refusal refusal, QObject *parent)
    : QObject(parent), m_source(source), m_ourWindowFocused(std::move(ourWindowFocused)), m_refusal(std::move(refusal))
{
    m_swallowPress.setSingleShot(true);
    m_swallowPress.setInterval(swallowWindowMs);
    connect(&m_swallowPress, &QTimer::timeout, this, [this] {
        // The expected press never came. The filter still stays if a new capture has begun or a
        // withheld key is not yet released.
        if (!m_capturing && m_heldBack.isEmpty())
            armFilter(false);
    });
}

HotKeyCapture::~HotKeyCapture()
{
    stop();
    // stop() may leave the filter installed for a pending press or release, so it is removed here
    // regardless.
    armFilter(false);
}

void HotKeyCapture::start()
{
    MainThread::expect(LogTags::settings, "HotKeyCapture::start");
    if (m_capturing)
        return;
    m_capturing = true;
    m_capturedModifierCode.reset();
    if (!m_source.isRunning() && !m_source.start())
        debugWarning(LogTags::settings, QStringLiteral("快捷键录入: 全局按键事件不可用"));
    m_connection = connect(&m_source, &KeyEventSource::keyEvent, this, &HotKeyCapture::handle);
    armFilter(true);
    emit capturingChanged();
}

void HotKeyCapture::stop()
{
    MainThread::expect(LogTags::settings, "HotKeyCapture::stop");
    if (!m_capturing)
        return;
    m_capturing = false;
    m_capturedModifierCode.reset();
    disconnect(m_connection);
    m_connection = {};
    // Removing the filter now would let our window see the press or release of the key that has
    // just ended the capture.
    if (!m_swallowPress.isActive() && m_heldBack.isEmpty())
        armFilter(false);
    emit capturingChanged();
}

void HotKeyCapture::handle(const KeyEvent &event)
{
    // Modifier changes count whichever window has the focus; other keys only while one of ours has
    // it.
    if (event.kind == KeyEvent::Kind::flagsChanged)
        applyModifierRule(event);
    else if (m_ourWindowFocused && m_ourWindowFocused())
        applyCombinationRule(event);
}

void HotKeyCapture::applyModifierRule(const KeyEvent &event)
{
    // Caps Lock is no hot key: told on its press.
    const std::optional<quint64> flag = HotKeys::modifierFlag(event.keyCode);
    if (!flag) {
        const std::optional<ModifierKey> key = modifierKey(event.keyCode);
        if (key && (event.modifierFlags & key->flag))
            emit refused(HotKeys::refusal(HotKeys::HotKeyKind::modifier, event.keyCode, 0));
        return;
    }
    // A set flag means the key went down, and a later modifier replaces an earlier one. With
    // Control then Shift held, releasing Control does nothing, while releasing Shift takes Shift.
    if (event.modifierFlags & *flag) {
        m_capturedModifierCode = event.keyCode;
        return;
    }
    if (m_capturedModifierCode != event.keyCode)
        return;
    if (const QString reason = m_refusal(HotKeys::HotKeyKind::modifier, event.keyCode, 0); !reason.isEmpty()) {
        m_capturedModifierCode.reset();
        emit refused(reason);
        return;
    }
    stop();
    emit captured(HotKeys::HotKeyKind::modifier, event.keyCode, 0);
}

void HotKeyCapture::applyCombinationRule(const KeyEvent &event)
{
    if (event.keyCode == keyCodeOf(Key::escape)) {
        // The timer has to start before stop(), which removes the filter unless the timer is
        // active or a key is withheld. The same order holds for a taken combination below.
        m_swallowPress.start();
        stop();
        return;
    }
    const quint64 modifiers = event.modifierFlags & ModifierFlag::comboMask;
    const QString reason = m_refusal(HotKeys::HotKeyKind::combo, event.keyCode, modifiers);
    if (!reason.isEmpty()) {
        // The modifiers held for it were not tapped alone: their release takes nothing.
        m_capturedModifierCode.reset();
        emit refused(reason);
        return;
    }
    m_swallowPress.start();
    stop();
    emit captured(HotKeys::HotKeyKind::combo, event.keyCode, modifiers);
}

void HotKeyCapture::armFilter(bool armed)
{
    // Tracks the installed state so that repeated calls change nothing, and does nothing once the
    // application object is gone.
    if (armed == m_filterInstalled || !QCoreApplication::instance())
        return;
    if (armed)
        QCoreApplication::instance()->installEventFilter(this);
    else
        QCoreApplication::instance()->removeEventFilter(this);
    m_filterInstalled = armed;
}

bool HotKeyCapture::isTakenKey(const QKeyEvent &event)
{
    if (event.key() == Qt::Key_Escape)
        return true;
    // The keypad flag is left out of the mask, so a plain keypad digit does not count as pressed
    // with modifiers.
    const Qt::KeyboardModifiers held = event.modifiers()
                                       & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier
                                          | Qt::MetaModifier | Qt::GroupSwitchModifier);
    return held != Qt::NoModifier && !isModifierKey(event.key());
}

bool HotKeyCapture::eventFilter(QObject *watched, QEvent *event)
{
    // Key events reach a window first and its items after it: hold them back at the window.
    if (!qobject_cast<QWindow *>(watched))
        return false;
    if (event->type() == QEvent::KeyPress) {
        const auto &key = static_cast<const QKeyEvent &>(*event);
        // If our window's copy arrives before the source's report, the capture is still running;
        // if it arrives after, the timer is. Either one withholds the press.
        if ((m_capturing || m_swallowPress.isActive()) && isTakenKey(key)) {
            // After the capture one withheld press uses up the window, so the next shortcut
            // reaches our window again.
            if (!m_capturing)
                m_swallowPress.stop();
            m_heldBack.insert(key.key());
            return true;
        }
    } else if (event->type() == QEvent::KeyRelease) {
        const auto &key = static_cast<const QKeyEvent &>(*event);
        if (m_heldBack.contains(key.key())) {
            // Auto-repeat sends releases while the key is still down; they are withheld too, but
            // only the real release ends the wait.
            if (!key.isAutoRepeat())
                m_heldBack.remove(key.key());
            // Removal is queued so that the filter is not taken out while it is handling an event.
            // The state is checked again when the call runs, as a new capture may have started by
            // then.
            if (!m_capturing && m_heldBack.isEmpty() && !m_swallowPress.isActive())
                QMetaObject::invokeMethod(this, [this] { if (!m_capturing && m_heldBack.isEmpty()) armFilter(false); },
                                          Qt::QueuedConnection);
            return true;
        }
    }
    return false;
}
