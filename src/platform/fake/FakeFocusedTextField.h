#pragma once

#include "platform/FocusedTextField.h"

// A front application with one focused element whose behaviour tests set.
// Every answer comes at once.
class FakeFocusedTextField : public FocusedTextField
{
public:
    struct Element
    {
        std::optional<QString> role = QStringLiteral("AXTextField");
        bool password = false;
        bool hasValue = true;       // the element exposes its text
        bool refusesWrite = false;  // the write returns an error
        bool ignoresWrite = false;  // the write succeeds and changes nothing
        QString value;
        int writes = 0;
    };

    QCoro::Task<std::optional<QString>> frontApplicationName() override;
    QCoro::Task<FocusLookup> focusedElement() override;

    std::optional<QString> application = QStringLiteral("Editor");
    int lookupError = 0; // non-zero: the lookup fails with this code
    Element element;
};
