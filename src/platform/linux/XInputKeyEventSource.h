#pragma once

#include "platform/KeyEventSource.h"

#include <QSet>
#include <QSocketNotifier>

#include <array>
#include <memory>

typedef struct _XDisplay Display;

// Raw key events of every master keyboard (XInput 2.1), read on an X
// connection of its own. The XTEST device is ignored while this process
// synthesises keys itself, so that a paste never looks like a hot key.
class XInputKeyEventSource : public KeyEventSource
{
public:
    XInputKeyEventSource();
    ~XInputKeyEventSource() override;

    bool start() override;
    void stop() override;
    bool isRunning() const override { return m_display != nullptr; }

    // Whether the X server of display offers XInput 2.1; its major opcode
    // goes to opcode.
    static bool hasXInput21(Display *display, int *opcode);
    // Whether this session's X server offers it (own short-lived connection).
    static bool sessionHasXInput21();

private:
    void readEvents();
    void handleRaw(int type, int sourceId, int keycode, qint64 time);
    quint64 currentFlags() const;

    Display *m_display = nullptr;
    int m_opcode = 0;
    int m_xtestDevice = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::array<quint16, 256> m_codes {};
    QSet<quint16> m_heldModifiers;
};
