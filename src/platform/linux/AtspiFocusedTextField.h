#pragma once

#include "platform/FocusedTextField.h"

#include <chrono>

class AtspiThread;
typedef struct _AtspiAccessible AtspiAccessible;
typedef struct _AtspiEventListener AtspiEventListener;
typedef struct _AtspiEvent AtspiEvent;
typedef struct _XDisplay Display;

// The X11 active window's process, found on the AT-SPI bus, and its focused
// element: the last one that announced focus (checked again before use),
// else a search of the application's showing elements. Every libatspi call
// runs on one AT-SPI thread; the members below the thread belong to it.
class AtspiFocusedTextField : public FocusedTextField
{
public:
    AtspiFocusedTextField();
    ~AtspiFocusedTextField() override;

    QCoro::Task<std::optional<QString>> frontApplicationName() override;
    QCoro::Task<FocusLookup> focusedElement() override;

    // The search for the focused element gives up after this long, between
    // two calls (one call may take up to callTimeout on top).
    static constexpr std::chrono::milliseconds searchTime {1000};
    static constexpr std::chrono::milliseconds callTimeout {1500};
    // The longest wait for a lookup's answer.
    static constexpr std::chrono::milliseconds answerTimeout {4000};

private:
    // These run on the AT-SPI thread.
    void start();
    void stop();
    std::optional<QString> readFrontApplicationName();
    FocusLookup findFocused();
    static void onFocusEvent(AtspiEvent *event, void *self);
    AtspiAccessible *lastFocusedOf(qint64 pid);

    std::shared_ptr<AtspiThread> m_thread;
    Display *m_display = nullptr;
    AtspiEventListener *m_listener = nullptr;
    AtspiAccessible *m_lastFocused = nullptr;
};
