#pragma once

#include "platform/FocusedTextField.h"

// A front application with one focused element whose behaviour tests set.
// Every answer comes at once.
class FakeFocusedTextField : public FocusedTextField
{
public:
    struct Element
    {
        std::optional<ElementRole> role = ElementRole {FieldRole::textField, {}};
        bool password = false;
        bool hasValue = true;       // the element exposes its text
        bool refusesWrite = false;  // the write returns an error
        bool ignoresWrite = false;  // the write succeeds and changes nothing
        bool writeUnanswered = false; // the write (taken or ignored as above) gets no answer
        std::optional<qsizetype> keeps; // set: a write keeps only so many of the text's first characters
        QString value;
        int writes = 0;
    };

    QCoro::Task<std::optional<QString>> frontApplicationName() override;
    QCoro::Task<FocusLookup> focusedElement() override;

    std::optional<QString> application = QStringLiteral("Editor");
    std::optional<LookupError> lookupError; // set: the lookup fails with this error
    Element element;
};
