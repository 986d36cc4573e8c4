#pragma once

#include "platform/FocusedTextField.h"

typedef struct _AtspiAccessible AtspiAccessible;
typedef struct _AtspiEventListener AtspiEventListener;
typedef struct _AtspiEvent AtspiEvent;
typedef struct _XDisplay Display;

// The X11 active window's process, found on the AT-SPI bus, and its focused
// element: the last one that announced focus (checked again before use),
// else a search of the application's showing elements.
class AtspiFocusedTextField : public FocusedTextField
{
public:
    AtspiFocusedTextField();
    ~AtspiFocusedTextField() override;

    std::optional<QString> frontApplicationName() override;
    FocusLookup focusedElement() override;

private:
    static void onFocusEvent(AtspiEvent *event, void *self);
    AtspiAccessible *lastFocusedOf(qint64 pid);

    Display *m_display = nullptr;
    AtspiEventListener *m_listener = nullptr;
    AtspiAccessible *m_lastFocused = nullptr;
};
