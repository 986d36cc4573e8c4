// The smallest clipboard manager: it owns CLIPBOARD_MANAGER and, when an
// application that owns the clipboard asks it to keep the content (target
// SAVE_TARGETS, as applications do when they quit), fetches the clipboard's
// text, writes "saved <text>" on standard output and ends. "ready" is
// written once it owns the selection. Gives up after 20 s.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return value;
}

// The next event of type; others are dropped. Null when none comes in time.
xcb_generic_event_t *waitFor(xcb_connection_t *c, uint8_t type, std::chrono::steady_clock::time_point deadline)
{
    while (std::chrono::steady_clock::now() < deadline) {
        if (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == type)
                return event;
            free(event);
            continue;
        }
        if (xcb_connection_has_error(c))
            return nullptr;
        struct timespec pause {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return nullptr;
}

} // namespace

int main()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t manager = atom(c, "CLIPBOARD_MANAGER");
    const xcb_atom_t saveTargets = atom(c, "SAVE_TARGETS");
    const xcb_atom_t clipboard = atom(c, "CLIPBOARD");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    const xcb_atom_t kept = atom(c, "PARLINO_KEPT");
    xcb_set_selection_owner(c, window, manager, XCB_CURRENT_TIME);
    xcb_flush(c);
    std::puts("ready");
    std::fflush(stdout);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (xcb_generic_event_t *event = waitFor(c, XCB_SELECTION_REQUEST, deadline)) {
        auto *request = reinterpret_cast<xcb_selection_request_event_t *>(event);
        if (request->selection != manager || request->target != saveTargets) {
            free(event);
            continue;
        }
        xcb_convert_selection(c, window, clipboard, utf8, kept, request->time);
        xcb_flush(c);
        std::string text;
        if (xcb_generic_event_t *notify = waitFor(c, XCB_SELECTION_NOTIFY, deadline)) {
            if (reinterpret_cast<xcb_selection_notify_event_t *>(notify)->property != XCB_ATOM_NONE) {
                xcb_get_property_reply_t *property = xcb_get_property_reply(
                    c, xcb_get_property(c, 1, window, kept, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
                if (property)
                    text.assign(static_cast<const char *>(xcb_get_property_value(property)),
                                size_t(xcb_get_property_value_length(property)));
                free(property);
            }
            free(notify);
        }
        // Tell the application that the content is kept.
        xcb_selection_notify_event_t done {};
        done.response_type = XCB_SELECTION_NOTIFY;
        done.requestor = request->requestor;
        done.selection = request->selection;
        done.target = request->target;
        done.property = request->property;
        done.time = request->time;
        xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&done));
        xcb_flush(c);
        free(event);
        std::printf("saved %s\n", text.c_str());
        std::fflush(stdout);
        xcb_disconnect(c);
        return 0;
    }
    xcb_disconnect(c);
    return 2;
}
