#pragma once

#include "platform/KeyEventSource.h"
#include "ui/HotKeys.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>
#include <optional>

class QKeyEvent;

// Listens for the next hot key of one settings row: a modifier key tapped on
// its own (the last modifier pressed, taken when it is released), or a key,
// with or without modifiers, pressed while one of our windows has the focus.
// Escape ends the capture without a key. A key that cannot be a hot key
// (the row's refusal: a typing key alone, Caps Lock, the other row's key) is
// refused with its reason and the capture goes on. Key events come from the desktop's
// key-event source, which also sees our own windows; Escape and a
// combination with modifiers are kept from our windows by an event filter,
// as keys of other applications cannot be held back (a key alone, taken or
// refused, reaches our window as usual). Main thread only.
class HotKeyCapture : public QObject
{
    Q_OBJECT
public:
    // Whether one of our windows has the keyboard focus (key-downs count only then).
    using FocusCheck = std::function<bool()>;
    // Why a key cannot be the row's hot key; empty when it can.
    using Refusal = std::function<QString(HotKeys::HotKeyKind type, quint16 code, quint64 modifiers)>;

    // After the key source reported a consumed key, how long our window's own
    // copy of that key press may take to arrive and still be held back.
    static constexpr int swallowWindowMs = 2000;

    HotKeyCapture(KeyEventSource &source, FocusCheck ourWindowFocused, Refusal refusal, QObject *parent = nullptr);
    ~HotKeyCapture() override;

    bool isCapturing() const { return m_capturing; }
    void start();
    // Ends the capture without a key; does nothing when none runs.
    void stop();

signals:
    void capturingChanged();
    // A key was taken (a modifier key with mask 0, or a combination); the capture has stopped.
    void captured(HotKeys::HotKeyKind type, quint16 code, quint64 modifiers);
    // A key was pressed that cannot be a hot key, for the reason given; the capture goes on.
    void refused(const QString &reason);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void handle(const KeyEvent &event);
    void applyModifierRule(const KeyEvent &event);
    void applyCombinationRule(const KeyEvent &event);
    void armFilter(bool armed);
    // Escape, or a key that is not a modifier pressed with modifiers.
    static bool isTakenKey(const QKeyEvent &event);

    KeyEventSource &m_source;
    FocusCheck m_ourWindowFocused;
    Refusal m_refusal;
    QMetaObject::Connection m_connection;
    bool m_capturing = false;
    std::optional<quint16> m_capturedModifierCode;
    // Our window's copies of taken keys: the next press, then the releases of held-back presses.
    QTimer m_swallowPress;
    QSet<int> m_heldBack;
    bool m_filterInstalled = false;
};
