#pragma once

#include "platform/FocusedTextField.h"

typedef struct _AtspiAccessible AtspiAccessible;

// One element on the AT-SPI bus. Its cached properties are dropped before
// every read, so that reads before and after a write compare fresh values.
class AtspiTextElement : public FocusedElement
{
public:
    // Takes over one reference to accessible.
    explicit AtspiTextElement(AtspiAccessible *accessible);
    ~AtspiTextElement() override;

    std::optional<QString> role() override;
    bool isPassword() override;
    std::optional<QString> value() override;
    bool replaceSelection(const QString &text) override;

    // The length insert_text expects for text: toolkits count differently.
    static int insertLength(const QString &toolkit, const QString &text);

private:
    AtspiAccessible *m_accessible;
};
