#include "platform/fake/FakeFocusedTextField.h"

namespace {

class FakeElement : public FocusedElement
{
public:
    explicit FakeElement(FakeFocusedTextField::Element &state) : m_state(state) {}

    std::optional<QString> role() override { return m_state.role; }
    bool isPassword() override { return m_state.password; }
    std::optional<QString> value() override
    {
        return m_state.hasValue ? std::optional<QString>(m_state.value) : std::nullopt;
    }
    bool replaceSelection(const QString &text) override
    {
        ++m_state.writes;
        if (m_state.refusesWrite)
            return false;
        if (!m_state.ignoresWrite)
            m_state.value += text;
        return true;
    }

private:
    FakeFocusedTextField::Element &m_state;
};

} // namespace

FocusLookup FakeFocusedTextField::focusedElement()
{
    FocusLookup lookup;
    if (lookupError != 0)
        lookup.error = lookupError;
    else
        lookup.element = std::make_unique<FakeElement>(element);
    return lookup;
}
