#pragma once

#include "platform/FocusedTextField.h"

#include <chrono>

class AtspiThread;
typedef struct _AtspiAccessible AtspiAccessible;

// One element on the AT-SPI bus, reached only from the AT-SPI thread. Its
// cached properties are dropped before every read, so that reads before and
// after a write compare fresh values.
class AtspiTextElement : public FocusedElement
{
public:
    // Takes over one reference to accessible (made on thread).
    AtspiTextElement(std::shared_ptr<AtspiThread> thread, AtspiAccessible *accessible);
    ~AtspiTextElement() override;

    QCoro::Task<std::optional<ElementRole>> role() override;
    QCoro::Task<bool> isPassword() override;
    QCoro::Task<std::optional<QString>> value() override;
    QCoro::Task<std::optional<bool>> replaceSelection(QString text) override;

    // The length insert_text expects for text: toolkits count differently.
    static int insertLength(const QString &toolkit, const QString &text);
    // The kind of text field an element of this AT-SPI role and these
    // states is; none when it is no text field.
    static std::optional<FieldRole> fieldRole(int atspiRole, bool editable, bool multiLine, bool search);

    // The longest wait for one answer of the element.
    static constexpr std::chrono::milliseconds answerTimeout {3000};

private:
    // These run on the AT-SPI thread.
    static std::optional<ElementRole> readRole(AtspiAccessible *accessible);
    static bool readIsPassword(AtspiAccessible *accessible);
    static std::optional<QString> readValue(AtspiAccessible *accessible);
    static std::optional<bool> writeSelection(AtspiAccessible *accessible, const QString &text);

    std::shared_ptr<AtspiThread> m_thread;
    AtspiAccessible *m_accessible;
};
