/*
 * Answers focus queries from plain fields, through coroutines that await nothing. focusedElement()
 * gives either the set error or a new FakeElement over the one shared state, so elements from
 * different lookups read and write the same text.
 */
#include "platform/fake/FakeFocusedTextField.h"

namespace {

class FakeElement : public FocusedElement
{
public:
    explicit FakeElement(FakeFocusedTextField::Element &state) : m_state(state) {}

    // Each answer is a copy: g++ 12 moves from a member named in co_return.
    QCoro::Task<std::optional<ElementRole>> role() override
    {
        const std::optional<ElementRole> role = m_state.role;
        co_return role;
    }
    QCoro::Task<bool> isPassword() override { co_return m_state.password; }
    QCoro::Task<std::optional<QString>> value() override
    {
        if (!m_state.hasValue)
            co_return std::nullopt;
        const QString value = m_state.value;
        co_return value;
    }
    QCoro::Task<std::optional<bool>> replaceSelection(QString text) override
    {
        // Counted before the outcome is chosen, so refused writes are included.
        ++m_state.writes;
        if (m_state.refusesWrite)
            co_return false;
        // The text is appended to value; with keeps at 3, "hello" adds "hel".
        if (!m_state.ignoresWrite)
            m_state.value += m_state.keeps ? text.left(*m_state.keeps) : text;
        // Checked after the write, so value may have changed although no answer is given.
        if (m_state.writeUnanswered)
            co_return std::nullopt;
        co_return true;
    }

private:
    // Belongs to the FakeFocusedTextField, which must therefore outlive the elements it hands out.
    FakeFocusedTextField::Element &m_state;
};

} // namespace

QCoro::Task<std::optional<QString>> FakeFocusedTextField::frontApplicationName()
{
    const std::optional<QString> name = application;
    co_return name;
}

QCoro::Task<FocusLookup> FakeFocusedTextField::focusedElement()
{
    FocusLookup lookup;
    if (lookupError)
        lookup.error = lookupError;
    else
        lookup.element = std::make_shared<FakeElement>(element);
    co_return lookup;
}
