#include "platform/linux/AtspiTextElement.h"

#include "platform/linux/AtspiThread.h"

#include <QList>
#include <QString>

#include <atspi/atspi.h>

namespace {

struct StateSet
{
    AtspiStateSet *set;
    explicit StateSet(AtspiAccessible *a) : set(atspi_accessible_get_state_set(a)) {}
    ~StateSet() { g_clear_object(&set); }
    bool has(AtspiStateType state) const { return set && atspi_state_set_contains(set, state); }
};

// The controls that never take typed text.
bool takesNoText(AtspiRole role)
{
    switch (role) {
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_LINK:
    case ATSPI_ROLE_SLIDER:
    case ATSPI_ROLE_SCROLL_BAR:
        return true;
    default:
        return false;
    }
}

bool isSearchEntry(AtspiAccessible *accessible)
{
    GHashTable *attributes = atspi_accessible_get_attributes(accessible, nullptr);
    if (!attributes)
        return false;
    const auto *xmlRoles = static_cast<const char *>(g_hash_table_lookup(attributes, "xml-roles"));
    const bool search = xmlRoles && QByteArray(xmlRoles).contains("searchbox");
    g_hash_table_unref(attributes);
    return search;
}

// The name of the toolkit an element belongs to. It is a property of the
// application object: Qt 5's elements report none of their own, so the
// application is asked first (libatspi keeps one answer per application).
QString toolkitOf(AtspiAccessible *accessible)
{
    const auto nameOf = [](AtspiAccessible *object) {
        GError *error = nullptr;
        gchar *name = atspi_accessible_get_toolkit_name(object, &error);
        const QString toolkit = QString::fromUtf8(!error && name ? name : "");
        g_free(name);
        if (error)
            g_error_free(error);
        return toolkit;
    };
    QString toolkit;
    if (AtspiAccessible *application = atspi_accessible_get_application(accessible, nullptr)) {
        toolkit = nameOf(application);
        g_object_unref(application);
    }
    return toolkit.isEmpty() ? nameOf(accessible) : toolkit;
}

} // namespace

AtspiTextElement::AtspiTextElement(std::shared_ptr<AtspiThread> thread, AtspiAccessible *accessible)
    : m_thread(std::move(thread))
    , m_accessible(accessible)
{
}

AtspiTextElement::~AtspiTextElement()
{
    AtspiAccessible *accessible = m_accessible;
    m_thread->post([accessible] { g_object_unref(accessible); });
}

namespace {

// One answer from the AT-SPI thread, or fallback when none comes in time.
// The thread is held here: the element may go while the call waits.
template<typename T>
QCoro::Task<T> answer(std::shared_ptr<AtspiThread> thread, std::function<T()> job, T fallback)
{
    QCoro::Task<std::optional<T>> call = thread->call<T>(std::move(job), AtspiTextElement::answerTimeout);
    const std::optional<T> value = co_await std::move(call);
    co_return value.value_or(fallback);
}

} // namespace

QCoro::Task<std::optional<ElementRole>> AtspiTextElement::role()
{
    return answer<std::optional<ElementRole>>(m_thread, std::bind(&readRole, m_accessible), std::nullopt);
}

QCoro::Task<bool> AtspiTextElement::isPassword()
{
    // An element that does not say in time might be a password field.
    return answer<bool>(m_thread, std::bind(&readIsPassword, m_accessible), true);
}

QCoro::Task<std::optional<QString>> AtspiTextElement::value()
{
    return answer<std::optional<QString>>(m_thread, std::bind(&readValue, m_accessible), std::nullopt);
}

QCoro::Task<std::optional<bool>> AtspiTextElement::replaceSelection(QString text)
{
    return answer<std::optional<bool>>(m_thread, std::bind(&writeSelection, m_accessible, text), std::nullopt);
}

std::optional<FieldRole> AtspiTextElement::fieldRole(int atspiRole, bool editable, bool multiLine, bool search)
{
    if (!editable)
        return std::nullopt;
    switch (atspiRole) {
    case ATSPI_ROLE_ENTRY:
        return search ? FieldRole::searchField : FieldRole::textField;
    case ATSPI_ROLE_TEXT:
        // Qt line edits carry neither line state; multi-line editors say so.
        return multiLine ? FieldRole::textArea : FieldRole::textField;
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_DOCUMENT_TEXT:
        return FieldRole::textArea;
    case ATSPI_ROLE_COMBO_BOX:
        return FieldRole::comboBox;
    default:
        return std::nullopt;
    }
}

std::optional<ElementRole> AtspiTextElement::readRole(AtspiAccessible *accessible)
{
    AtspiThread::ownConnectionOf(accessible);
    atspi_accessible_clear_cache(accessible);
    GError *error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(accessible, &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    const StateSet states(accessible);
    const bool search = role == ATSPI_ROLE_ENTRY && isSearchEntry(accessible);
    const bool editable = states.has(ATSPI_STATE_EDITABLE);
    ElementRole elementRole;
    elementRole.field = fieldRole(role, editable, states.has(ATSPI_STATE_MULTI_LINE), search);
    if (elementRole.field)
        return elementRole;
    elementRole.takesNoText = !editable && takesNoText(role);
    gchar *name = atspi_accessible_get_role_name(accessible, nullptr);
    elementRole.name = QString::fromUtf8(name ? name : "unknown");
    g_free(name);
    return elementRole;
}

bool AtspiTextElement::readIsPassword(AtspiAccessible *accessible)
{
    AtspiThread::ownConnectionOf(accessible);
    return atspi_accessible_get_role(accessible, nullptr) == ATSPI_ROLE_PASSWORD_TEXT;
}

std::optional<QString> AtspiTextElement::readValue(AtspiAccessible *accessible)
{
    AtspiThread::ownConnectionOf(accessible);
    atspi_accessible_clear_cache(accessible);
    AtspiText *text = atspi_accessible_get_text_iface(accessible);
    if (!text)
        return std::nullopt;
    GError *error = nullptr;
    gchar *content = atspi_text_get_text(text, 0, -1, &error);
    g_object_unref(text);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    const QString value = QString::fromUtf8(content ? content : "");
    g_free(content);
    return value;
}

std::optional<bool> AtspiTextElement::writeSelection(AtspiAccessible *accessible, const QString &text)
{
    AtspiThread::ownConnectionOf(accessible);
    AtspiEditableText *editable = atspi_accessible_get_editable_text_iface(accessible);
    AtspiText *readable = atspi_accessible_get_text_iface(accessible);
    std::optional<bool> ok = false;
    // The toolkit tells the unit the write's length is counted in: without
    // it nothing is written, since a length in the wrong unit cuts the text.
    const QString toolkit = editable && readable ? toolkitOf(accessible) : QString();
    if (!toolkit.isEmpty()) {
        GError *error = nullptr;
        gint position = atspi_text_get_caret_offset(readable, &error);
        if (!error && atspi_text_get_n_selections(readable, nullptr) > 0) {
            AtspiRange *range = atspi_text_get_selection(readable, 0, &error);
            if (range && range->end_offset > range->start_offset) {
                position = range->start_offset;
                atspi_editable_text_delete_text(editable, range->start_offset, range->end_offset, &error);
            }
            g_free(range);
        }
        if (!error) {
            const QByteArray utf8 = text.toUtf8();
            ok = atspi_editable_text_insert_text(editable, std::max(0, position), utf8.constData(),
                                                 insertLength(toolkit, text), &error)
                != FALSE;
        }
        if (error) {
            // A call that failed on the bus (ran into its time limit) may still reach the application.
            ok = std::nullopt;
            g_error_free(error);
        }
    }
    if (editable)
        g_object_unref(editable);
    if (readable)
        g_object_unref(readable);
    return ok;
}

int AtspiTextElement::insertLength(const QString &toolkit, const QString &text)
{
    if (toolkit.startsWith(QLatin1String("Qt"), Qt::CaseInsensitive))
        return int(text.size()); // Qt takes the length in its own 16-bit units
    if (toolkit.contains(QLatin1String("gtk"), Qt::CaseInsensitive)
        || toolkit.contains(QLatin1String("gail"), Qt::CaseInsensitive))
        return int(text.toUtf8().size()); // GTK counts bytes
    return int(text.toUcs4().size());
}
