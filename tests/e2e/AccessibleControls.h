#pragma once

#include <QRect>
#include <QString>

#include <atspi/atspi.h>

#include <functional>
#include <optional>

// The controls of another process's windows as assistive tools see them on
// the accessibility bus. The calls block: this is for a test's main thread,
// in a process that makes no other accessibility-bus calls.
namespace AccessibleControls {

namespace detail {

inline QString takeString(gchar *text)
{
    const QString value = QString::fromUtf8(text ? text : "");
    g_free(text);
    return value;
}

// Depth-first over accessible and its descendants; stops when visit says so.
inline bool walk(AtspiAccessible *accessible, const std::function<bool(AtspiAccessible *)> &visit, int depth = 0)
{
    if (visit(accessible))
        return true;
    if (depth > 40)
        return false;
    const gint count = atspi_accessible_get_child_count(accessible, nullptr);
    for (gint i = 0; i < count && i < 500; ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(accessible, i, nullptr);
        if (!child)
            continue;
        const bool stop = walk(child, visit, depth + 1);
        g_object_unref(child);
        if (stop)
            return true;
    }
    return false;
}

} // namespace detail

struct Control
{
    QRect place; // on the screen
    bool focused = false;
    bool enabled = false; // a disabled button ignores a click
    QString text; // of a text field
};

// The showing control of process pid with role and name; none while it is not there.
inline std::optional<Control> find(qint64 pid, AtspiRole role, const QString &name)
{
    atspi_init();
    AtspiAccessible *desktop = atspi_get_desktop(0);
    std::optional<Control> found;
    const gint applications = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < applications && !found; ++i) {
        AtspiAccessible *application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!application)
            continue;
        if (atspi_accessible_get_process_id(application, nullptr) == guint(pid)) {
            detail::walk(application, [&](AtspiAccessible *accessible) {
                if (atspi_accessible_get_role(accessible, nullptr) != role
                    || detail::takeString(atspi_accessible_get_name(accessible, nullptr)) != name)
                    return false;
                AtspiStateSet *states = atspi_accessible_get_state_set(accessible);
                const bool showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
                const bool focused = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
                const bool enabled = atspi_state_set_contains(states, ATSPI_STATE_ENABLED);
                g_object_unref(states);
                AtspiComponent *component = atspi_accessible_get_component_iface(accessible);
                if (!showing || !component)
                    return false;
                AtspiRect *rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
                g_object_unref(component);
                if (rect && rect->width > 0 && rect->height > 0)
                    found = Control {QRect(rect->x, rect->y, rect->width, rect->height), focused, enabled, {}};
                g_free(rect);
                if (AtspiText *text = atspi_accessible_get_text_iface(accessible); text && found) {
                    found->text = detail::takeString(
                        atspi_text_get_text(text, 0, atspi_text_get_character_count(text, nullptr), nullptr));
                    g_object_unref(text);
                } else if (text) {
                    g_object_unref(text);
                }
                return found.has_value();
            });
        }
        g_object_unref(application);
    }
    g_object_unref(desktop);
    return found;
}

} // namespace AccessibleControls
