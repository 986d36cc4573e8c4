/*
 * Finds the focused element of the application that owns the X11 active window. The public
 * coroutines hand a job to the AT-SPI thread and wait a bounded time for it. The job takes the
 * window's process id, tries the element remembered by the focus listener, and otherwise finds the
 * application on the bus and walks its tree. Elements returned by the helpers are owned
 * references, and the last one passes to an AtspiTextElement.
 */
#include "platform/linux/AtspiFocusedTextField.h"

#include "platform/linux/AtspiTextElement.h"
#include "platform/linux/AtspiThread.h"
#include "platform/linux/X11ActiveWindow.h"

#include <X11/Xlib.h>
#include <atspi/atspi.h>

#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// A search through an application's elements stops after this many.
constexpr int searchLimit = 4000;

// The states of an element the lookup asks about, read fresh in one call.
struct States
{
    bool focused = false;
    bool showing = false;
};

States statesOf(AtspiAccessible *accessible)
{
    // libatspi may otherwise answer from its cached states, which can be out of date.
    atspi_accessible_clear_cache(accessible);
    AtspiStateSet *set = atspi_accessible_get_state_set(accessible);
    const States states {set && atspi_state_set_contains(set, ATSPI_STATE_FOCUSED),
                         set && atspi_state_set_contains(set, ATSPI_STATE_SHOWING)};
    g_clear_object(&set);
    return states;
}

qint64 processOf(AtspiAccessible *accessible)
{
    GError *error = nullptr;
    const guint pid = atspi_accessible_get_process_id(accessible, &error);
    if (error) {
        g_error_free(error);
        return 0;
    }
    return pid;
}

// The application on the bus that runs in process pid (a new reference).
AtspiAccessible *applicationOf(qint64 pid, Clock::time_point deadline, bool *busAnswered)
{
    AtspiAccessible *desktop = atspi_get_desktop(0);
    *busAnswered = desktop != nullptr;
    if (!desktop)
        return nullptr;
    GError *error = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop, &error);
    // A failed count is reported as a silent bus, which lets findFocused() tell it from an
    // application that is not there.
    if (error) {
        *busAnswered = false;
        g_error_free(error);
    }
    AtspiAccessible *found = nullptr;
    for (gint i = 0; i < count && !found && Clock::now() < deadline; ++i) {
        AtspiAccessible *app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app)
            continue;
        // The match keeps its reference for the caller; the others are released at once.
        if (processOf(app) == pid)
            found = app;
        else
            g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
}

// The focused element among root's showing descendants (a new reference).
AtspiAccessible *searchFocused(AtspiAccessible *root, Clock::time_point deadline)
{
    AtspiThread::ownConnectionOf(root);
    // The loop releases one reference for each node it pops, so root gets an extra one and the
    // caller's stays intact.
    std::vector<AtspiAccessible *> pending {static_cast<AtspiAccessible *>(g_object_ref(root))};
    AtspiAccessible *found = nullptr;
    int visited = 0;
    while (!pending.empty()) {
        AtspiAccessible *node = pending.back();
        pending.pop_back();
        // After a find, the limit or the deadline, the loop goes on only to release the references
        // still pending.
        if (!found && visited++ < searchLimit && Clock::now() < deadline) {
            // One question to the application per element: its states, read fresh.
            const States states = node == root ? States {} : statesOf(node);
            if (states.focused) {
                found = static_cast<AtspiAccessible *>(g_object_ref(node));
            } else if (node == root || states.showing) {
                // Children of an element that is not showing are never asked about, which saves
                // calls on hidden parts. The root's own states are not read, so its children are
                // always visited.
                const gint count = atspi_accessible_get_child_count(node, nullptr);
                // Pushed last to first, so that the stack yields child 0 first: children 0, 1, 2
                // go in as 2, 1, 0 and the walk is depth-first in their order.
                for (gint i = count - 1; i >= 0; --i)
                    if (AtspiAccessible *child = atspi_accessible_get_child_at_index(node, i, nullptr))
                        pending.push_back(child);
            }
        }
        g_object_unref(node);
    }
    return found;
}

} // namespace

std::shared_ptr<FocusedTextField> FocusedTextField::create()
{
    return std::make_shared<AtspiFocusedTextField>();
}

AtspiFocusedTextField::AtspiFocusedTextField()
    : m_thread(AtspiThread::shared(callTimeout))
{
    m_thread->post(std::bind(&AtspiFocusedTextField::start, this));
}

AtspiFocusedTextField::~AtspiFocusedTextField()
{
    // stop() works on this object's members, so the destructor waits for it before they go.
    m_thread->runAndWait(std::bind(&AtspiFocusedTextField::stop, this));
}

void AtspiFocusedTextField::start()
{
    m_display = XOpenDisplay(nullptr);
    // This object's pointer comes back as data in onFocusEvent(), so the listener must not outlive
    // it.
    m_listener = atspi_event_listener_new(&AtspiFocusedTextField::onFocusEvent, this, nullptr);
    atspi_event_listener_register(m_listener, "object:state-changed:focused", nullptr);
}

void AtspiFocusedTextField::stop()
{
    // Deregistered before anything is released, so that no later event reaches the members.
    atspi_event_listener_deregister(m_listener, "object:state-changed:focused", nullptr);
    g_object_unref(m_listener);
    if (m_lastFocused)
        g_object_unref(m_lastFocused);
    if (m_display)
        XCloseDisplay(m_display);
}

void AtspiFocusedTextField::onFocusEvent(AtspiEvent *event, void *data)
{
    auto *self = static_cast<AtspiFocusedTextField *>(data);
    // Each change arrives twice (and a loss of focus once): keep the newest gain.
    if (event->detail1 == 1 && event->source && event->source != self->m_lastFocused) {
        if (self->m_lastFocused)
            g_object_unref(self->m_lastFocused);
        // A reference of its own, because freeing the event below drops the event's hold on its
        // source.
        self->m_lastFocused = static_cast<AtspiAccessible *>(g_object_ref(event->source));
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

// Null sends findFocused() on to the search: nothing is remembered, it belongs to another process,
// or it no longer says it has focus. The result is a separate reference, since a later focus event
// may release the remembered one.
AtspiAccessible *AtspiFocusedTextField::lastFocusedOf(qint64 pid)
{
    if (!m_lastFocused || processOf(m_lastFocused) != pid)
        return nullptr;
    AtspiThread::ownConnectionOf(m_lastFocused);
    if (!statesOf(m_lastFocused).focused)
        return nullptr;
    return static_cast<AtspiAccessible *>(g_object_ref(m_lastFocused));
}

QCoro::Task<std::optional<QString>> AtspiFocusedTextField::frontApplicationName()
{
    // The local copy keeps the thread object alive while the coroutine waits, even if this object
    // goes; no member is used after the wait.
    const std::shared_ptr<AtspiThread> thread = m_thread;
    QCoro::Task<std::optional<std::optional<QString>>> answer = thread->call<std::optional<QString>>(
        std::bind(&AtspiFocusedTextField::readFrontApplicationName, this), answerTimeout);
    const std::optional<std::optional<QString>> name = co_await std::move(answer);
    // The outer optional is empty when no answer came in time, the inner one when there is no
    // front window; both end as no name.
    co_return name.value_or(std::nullopt);
}

QCoro::Task<FocusLookup> AtspiFocusedTextField::focusedElement()
{
    const std::shared_ptr<AtspiThread> thread = m_thread;
    QCoro::Task<std::optional<FocusLookup>> answer =
        thread->call<FocusLookup>(std::bind(&AtspiFocusedTextField::findFocused, this), answerTimeout);
    std::optional<FocusLookup> lookup = co_await std::move(answer);
    if (lookup)
        co_return std::move(*lookup);
    // Only a job that did not answer in time gets here; errors found by the job itself come back
    // inside its lookup.
    FocusLookup silent;
    silent.error = LookupError::noAnswer;
    co_return silent;
}

std::optional<QString> AtspiFocusedTextField::readFrontApplicationName()
{
    const std::optional<X11ActiveWindow> front = X11ActiveWindow::find(m_display);
    if (!front)
        return std::nullopt;
    return front->wmClass.isEmpty() ? front->wmInstance : front->wmClass;
}

FocusLookup AtspiFocusedTextField::findFocused()
{
    // One deadline covers the application lookup and the tree search: if the first takes 700 of
    // the 1000 ms, the second has 300 left.
    const Clock::time_point deadline = Clock::now() + searchTime;
    FocusLookup lookup;
    const std::optional<X11ActiveWindow> front = X11ActiveWindow::find(m_display);
    // A process id of 0 is also what processOf() gives on failure, so it would match any element
    // whose process cannot be read.
    if (!front || front->pid == 0) {
        lookup.error = LookupError::notOnBus;
        return lookup;
    }
    AtspiAccessible *focused = lastFocusedOf(front->pid);
    if (!focused) {
        bool busAnswered = false;
        AtspiAccessible *application = applicationOf(front->pid, deadline, &busAnswered);
        if (!application) {
            // Past the deadline some applications may not have been asked, so their absence from
            // the bus is not concluded.
            lookup.error = !busAnswered || Clock::now() >= deadline ? LookupError::noAnswer : LookupError::notOnBus;
            return lookup;
        }
        focused = searchFocused(application, deadline);
        g_object_unref(application);
    }
    if (!focused) {
        // A search that stops at searchLimit in good time counts as no focused element, not as no
        // answer.
        lookup.error = Clock::now() >= deadline ? LookupError::noAnswer : LookupError::noFocusedElement;
        return lookup;
    }
    // The element takes over the reference, so it is not released here.
    lookup.element = std::make_shared<AtspiTextElement>(m_thread, focused);
    return lookup;
}
