/*
 * Puts texts on the X11 clipboard and primary selection through Qt, but answers the requests for
 * them itself, so that a slow application still gets the text its paste was sent for. putText()
 * records the text and the server time from which it holds, startPaste() then binds that text to
 * the front window's client, and nativeEventFilter() picks the text for each request from these
 * records. answer() writes it in the requested format, and large texts go on in
 * continueTransfer(). Deliveries raise textDelivered, on which the waiting coroutines check their
 * condition again. restore() ends our ownership, while pastes still waiting keep being served.
 */
#include "platform/linux/QtClipboard.h"

#include "platform/linux/X11ActiveWindow.h"
#include "shared/MainThread.h"
#include "shared/Waiter.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QCoroTimer>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include <algorithm>

namespace {

// Qt's in-process image format; the same image is offered as image/png.
const QString internalImageFormat = QStringLiteral("application/x-qt-image");
const QString pngFormat = QStringLiteral("image/png");

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Asks the server and waits for the reply, creating the atom when the name is new to it. A failed
// request gives 0, the same value as XCB_ATOM_NONE.
quint32 atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    const quint32 value = reply ? reply->atom : 0;
    free(reply);
    return value;
}

// Dictated text, marked for clipboard managers to leave out of their history.
QMimeData *transientText(const QString &text)
{
    auto *data = new QMimeData;
    data->setText(text);
    data->setData(QString::fromLatin1(Clipboard::transientFormat), QByteArray(Clipboard::transientValue));
    return data;
}

// The caller owns the result until it hands it to QClipboard::setMimeData(), which takes
// ownership.
QMimeData *mimeDataOf(const ClipboardSnapshot &snapshot)
{
    auto *data = new QMimeData;
    for (const auto &[format, bytes] : snapshot)
        data->setData(format, bytes);
    return data;
}

} // namespace

std::shared_ptr<Clipboard> Clipboard::create()
{
    return std::make_shared<QtClipboard>();
}

// Without an X11 connection no filter is installed, and the texts go out through Qt alone.
QtClipboard::QtClipboard()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    m_connection = x11->connection();
    m_display = x11->display();
    // The bits of a resource id that a client picks itself. The bits outside the mask are the same
    // for all windows of one connection, so they tell which client a window belongs to.
    m_resourceMask = xcb_get_setup(m_connection)->resource_id_mask;
    // Four bytes a unit, less room for the request's own fields.
    m_maxPiece = qsizetype(std::min<quint32>(xcb_get_maximum_request_length(m_connection), 1 << 18)) * 4 - 100;
    m_clipboardAtom = atom(m_connection, "CLIPBOARD");
    m_primaryAtom = atom(m_connection, "PRIMARY");
    m_targetsAtom = atom(m_connection, "TARGETS");
    m_timestampAtom = atom(m_connection, "TIMESTAMP");
    m_multipleAtom = atom(m_connection, "MULTIPLE");
    m_transientAtom = atom(m_connection, transientFormat);
    m_incrAtom = atom(m_connection, "INCR");
    m_utf8Atom = atom(m_connection, "UTF8_STRING");
    m_stringAtom = XCB_ATOM_STRING;
    m_compoundAtom = atom(m_connection, "COMPOUND_TEXT");
    m_textAtom = atom(m_connection, "TEXT");
    // answer() lists these by index 0 to 2 among its targets, so a format added or removed here
    // has to change there too.
    m_utf8Targets = {m_utf8Atom, atom(m_connection, "text/plain;charset=utf-8"), atom(m_connection, "text/plain")};
    // From here on the filter sees selection requests before Qt does and can keep them from it.
    qGuiApp->installNativeEventFilter(this);

    // serverTime() blocks on this connection and discards what it reads. On Qt's own connection it
    // would swallow events that Qt needs.
    m_timeConnection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_timeConnection)) {
        xcb_disconnect(m_timeConnection);
        m_timeConnection = nullptr;
        return;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_timeConnection)).data;
    // This window is never mapped. It only carries the property whose changes bring back the
    // server's time.
    m_timeWindow = xcb_generate_id(m_timeConnection);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_timeConnection, XCB_COPY_FROM_PARENT, m_timeWindow, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
}

// Closing the time connection also makes the server destroy its window. m_connection belongs to Qt
// and is left open.
QtClipboard::~QtClipboard()
{
    if (m_connection && qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
    if (m_timeConnection)
        xcb_disconnect(m_timeConnection);
}

// Blocks for a round trip to the server. XCB_CURRENT_TIME stands for "unknown", and the request
// filter then treats the entry as not later than any request.
quint32 QtClipboard::serverTime()
{
    if (!m_timeConnection)
        return XCB_CURRENT_TIME;
    // Appending nothing to a property still reports the change, stamped with the server's time.
    xcb_change_property(m_timeConnection, XCB_PROP_MODE_APPEND, m_timeWindow, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        0, nullptr);
    // xcb only queues requests. Without the flush the server would never see the change and the
    // wait below would not end.
    xcb_flush(m_timeConnection);
    while (xcb_generic_event_t *event = xcb_wait_for_event(m_timeConnection)) {
        const bool change = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
        const quint32 time = change ? reinterpret_cast<xcb_property_notify_event_t *>(event)->time : 0;
        free(event);
        if (change)
            return time;
    }
    return XCB_CURRENT_TIME; // the connection broke
}

// Returns null when the selection does not hold our text. Owning the selection is not enough,
// since other data set within this process is owned too, so the mime data object itself is
// compared. The pointer refers to a member and shows the new text after the next put.
const QString *QtClipboard::ourTextOn(quint32 selection)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (selection == m_clipboardAtom && holdsOurText())
        return &m_text;
    if (selection == m_primaryAtom && m_oursPrimary && clipboard->ownsSelection()
        && clipboard->mimeData(QClipboard::Selection) == m_oursPrimary)
        return &m_primaryText;
    return nullptr;
}

// Returning true ends the handling of an event, and false passes it on to Qt. Property events are
// always passed on, even when they moved one of our transfers forward.
bool QtClipboard::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        // A requestor deletes the property once it has read a piece, which is the cue for the next
        // one. Our own writes to it arrive here as new values and must not count.
        if (change->state != XCB_PROPERTY_DELETE)
            return false;
        continueTransfer(change->window, change->atom);
        return false;
    }
    if (type != XCB_SELECTION_REQUEST)
        return false;
    const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
    if (request->selection != m_clipboardAtom && request->selection != m_primaryAtom)
        return false;
    // A window we sent a paste to gets the text of its oldest paste it has
    // not received yet, whatever the selection holds by now (a later text of
    // ours, or what the user had, put back): a window frozen or busy when
    // the keys came asks late, stamped with a later time.
    if (const Paste *paste = waitingPasteOf(clientOf(request->requestor))) {
        m_lastRequest = std::chrono::steady_clock::now();
        return answer(*request, paste->text, paste->id);
    }
    const QString *text = ourTextOn(request->selection);
    if (!text)
        return false;
    m_lastRequest = std::chrono::steady_clock::now();
    // A paste sent before our text went there (one still queued in a busy
    // application) gets the text it was sent for, not this one; one sent
    // before any of ours, nothing.
    const auto stampedBefore = [&](quint32 since) {
        // Server times are 32-bit milliseconds that wrap around, so the signed difference is
        // compared. With since = 5 and a request at 0xfffffff0 the difference is -21, so the
        // request counts as earlier although its number is larger.
        return request->time != XCB_CURRENT_TIME && since != XCB_CURRENT_TIME && qint32(request->time - since) < 0;
    };
    bool newest = true;
    // Goes from the newest entry back to the one in force when the request was stamped. With text
    // A owned since 100 and B since 200, a request at 250 gets B, one at 150 gets A and one at 50
    // gets nothing. An entry without text marks a restore: with one at 120, the request at 150 is
    // refused.
    for (qsizetype i = m_owned.size() - 1; i >= 0; --i) {
        const Owned &owned = m_owned.at(i);
        if (owned.selection != request->selection)
            continue;
        if (!stampedBefore(owned.since) && owned.text)
            return answer(*request, newest ? *text : *owned.text, 0);
        if (!stampedBefore(owned.since))
            break;
        newest = false;
    }
    // The refusal is sent here and the event is kept from Qt, which would otherwise answer with
    // the text now on the selection.
    notify(*request, XCB_ATOM_NONE);
    return true;
}

namespace {

// The text in ISO 8859-1 with no control character but tab and newline, as
// the STRING format wants it; none when it cannot be written so.
std::optional<QByteArray> latin1Of(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // For example, "é" (0xe9) passes, while "€" (0x20ac) and a carriage return rule the whole
        // text out.
        if (u > 0xff || (u < 0x20 && u != u'\t' && u != u'\n') || (u >= 0x7f && u < 0xa0))
            return std::nullopt;
    }
    return text.toLatin1();
}

} // namespace

// True means that the request has been answered, be it with a refusal. False means that the target
// is not handled here and Qt should take the event. A paste of 0 stands for a request that belongs
// to no known paste, so nothing is marked as delivered.
bool QtClipboard::answer(const xcb_selection_request_event_t &request, const QString &text, quint64 paste)
{
    // Old clients name no property: the answer goes to one named after the format.
    const quint32 property = request.property ? request.property : request.target;
    // TIMESTAMP, MULTIPLE and the transient mark are announced here, but a request for one of them
    // falls through to the final false and goes to Qt.
    if (request.target == m_targetsAtom) {
        const quint32 targets[] = {m_targetsAtom,    m_timestampAtom,  m_multipleAtom, m_transientAtom,
                                   m_utf8Targets[0], m_utf8Targets[1], m_utf8Targets[2], m_compoundAtom,
                                   m_textAtom,       m_stringAtom};
        const bool written = writeProperty(request.requestor, property, XCB_ATOM_ATOM, 32, targets,
                                           quint32(std::size(targets)));
        notify(request, written ? property : quint32(XCB_ATOM_NONE));
        return true;
    }
    QByteArray bytes;
    quint32 type = request.target;
    if (m_utf8Targets.contains(request.target)) {
        bytes = text.toUtf8();
    } else if (request.target == m_stringAtom || request.target == m_textAtom
               || request.target == m_compoundAtom) {
        // TEXT leaves the encoding to the owner: it becomes STRING when the text fits Latin-1 and
        // compound text otherwise. COMPOUND_TEXT is converted in either case.
        const std::optional<QByteArray> latin1 = latin1Of(text);
        if (latin1 && request.target != m_compoundAtom) {
            bytes = *latin1;
            type = m_stringAtom;
        } else if (request.target == m_stringAtom) {
            notify(request, XCB_ATOM_NONE); // not writable in Latin-1: the client asks for another format
            return true;
        } else {
            // Compound text, as Xlib writes it from UTF-8.
            const QByteArray utf8 = text.toUtf8();
            char *list[] = {const_cast<char *>(utf8.constData())};
            XTextProperty converted {};
            // A positive result counts the characters that could not be converted, so a single one
            // of them already refuses the request rather than pasting an altered text.
            if (Xutf8TextListToTextProperty(m_display, list, 1, XCompoundTextStyle, &converted) != Success) {
                if (converted.value)
                    XFree(converted.value);
                notify(request, XCB_ATOM_NONE);
                return true;
            }
            bytes = QByteArray(reinterpret_cast<const char *>(converted.value), int(converted.nitems));
            XFree(converted.value);
            type = m_compoundAtom;
        }
    } else {
        return false;
    }

    // m_maxPiece is at most 262144 * 4 - 100 = 1048476 bytes, and less if the server accepts only
    // smaller requests.
    if (bytes.size() > m_maxPiece) {
        // Too large for one request: the size first, then piece by piece as the requestor deletes each.
        const quint32 size = quint32(bytes.size());
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // Without this the requestor's deletions would not be reported to us and the transfer
        // would never get past the size. It comes before the property is written, so that no
        // deletion is missed.
        xcb_change_window_attributes(m_connection, request.requestor, XCB_CW_EVENT_MASK, &mask);
        if (!writeProperty(request.requestor, property, m_incrAtom, 32, &size, 1)) {
            notify(request, XCB_ATOM_NONE);
            return true;
        }
        // A client may ask again with the same property. The old transfer has to go, since
        // continueTransfer() takes the first match and would carry on with the earlier text.
        m_transfers.removeIf([&](const Transfer &t) { return t.window == request.requestor && t.property == property; });
        // The paste's id travels with the transfer, because the paste counts as delivered only
        // when the last piece has been read.
        m_transfers.append(
            {request.requestor, property, type, paste, bytes, 0, false, std::chrono::steady_clock::now()});
        notify(request, property);
        return true;
    }
    // The property has to be in place before the notification, on which the requestor reads it. A
    // text sent in one go counts as delivered once it is written, without waiting for the read.
    const bool written = writeProperty(request.requestor, property, type, 8, bytes.constData(), quint32(bytes.size()));
    notify(request, written ? property : quint32(XCB_ATOM_NONE));
    if (written && paste)
        delivered(paste);
    return true;
}

// Waits for the server's verdict, so that a requestor window that is already gone shows up as
// false. length counts units of format bits, not bytes: one 32-bit value has length 1.
bool QtClipboard::writeProperty(quint32 window, quint32 property, quint32 type, int format, const void *data,
                                quint32 length)
{
    xcb_generic_error_t *error = xcb_request_check(
        m_connection, xcb_change_property_checked(m_connection, XCB_PROP_MODE_REPLACE, window, property, type,
                                                  uint8_t(format), length, data));
    const bool ok = error == nullptr;
    free(error);
    return ok;
}

// Tells the requestor where its answer is, with XCB_ATOM_NONE as the refusal. Time, selection and
// target are repeated from the request so that the client can match the two.
void QtClipboard::notify(const xcb_selection_request_event_t &request, quint32 property)
{
    xcb_selection_notify_event_t event {};
    event.response_type = XCB_SELECTION_NOTIFY;
    event.time = request.time;
    event.requestor = request.requestor;
    event.selection = request.selection;
    event.target = request.target;
    event.property = property;
    xcb_send_event(m_connection, false, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(m_connection);
}

void QtClipboard::continueTransfer(quint32 window, quint32 property)
{
    // A requestor that stops reading for this long has given up.
    constexpr auto stall = std::chrono::seconds(5);
    const auto now = std::chrono::steady_clock::now();
    // Stalled transfers are swept whenever a deletion arrives, not by a timer.
    m_transfers.removeIf([&](const Transfer &t) { return now - t.lastStep > stall; });
    for (qsizetype i = 0; i < m_transfers.size(); ++i) {
        Transfer &transfer = m_transfers[i];
        if (transfer.window != window || transfer.property != property)
            continue;
        if (transfer.finished) {
            // The requestor has read the closing empty piece: it has the whole text.
            const quint64 paste = transfer.paste;
            const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &none);
            // This invalidates the reference to the transfer, which is why the paste's id was
            // copied first.
            m_transfers.removeAt(i);
            if (paste)
                delivered(paste);
            return;
        }
        // A text of 2500000 bytes with pieces of 1048476 goes out as 1048476, 1048476, 403048 and
        // then 0 bytes. The empty piece tells the requestor that the text is complete, and its
        // deletion ends the transfer above.
        const qsizetype piece = std::min(m_maxPiece, transfer.bytes.size() - transfer.sent);
        if (!writeProperty(window, property, transfer.type, 8, transfer.bytes.constData() + transfer.sent,
                           quint32(piece))) {
            m_transfers.removeAt(i);
            return;
        }
        transfer.sent += piece;
        transfer.finished = piece == 0;
        transfer.lastStep = now;
        // Keeps quietFor() waiting while pieces are still being fetched.
        m_lastRequest = now;
        return;
    }
}

void QtClipboard::own(quint32 selection, std::optional<QString> text)
{
    // A few are enough: the keys a busy application has queued meanwhile.
    constexpr qsizetype kept = 8;
    // An entry without text says that from this time on the selection is no longer ours. The
    // callers record it before they change the selection, so that requests made for the new
    // content are stamped no earlier than the entry.
    m_owned.append({selection, serverTime(), std::move(text)});
    if (m_owned.size() > kept)
        m_owned.removeFirst();
}

void QtClipboard::delivered(quint64 paste)
{
    for (Paste &sent : m_pastes)
        if (sent.id == paste)
            sent.delivered = true;
    emit textDelivered();
}

// Takes the text last given to putText(), so that call has to come first. The returned id is what
// the other paste methods expect. An id pushed out by newer pastes is treated as not delivered.
quint64 QtClipboard::startPaste()
{
    MainThread::expect(LogTags::platform, "QtClipboard::startPaste");
    // A few are enough: pastes that wait in applications frozen or busy.
    constexpr qsizetype kept = 8;
    // When no front window is found the paste has no client, and waitingPasteOf() then gives it to
    // whichever requestor comes first.
    const std::optional<X11ActiveWindow> front = m_connection ? X11ActiveWindow::find(m_display) : std::nullopt;
    const quint32 window = front ? quint32(front->window) : 0;
    m_pastes.append({++m_lastPaste, front ? std::optional(clientOf(window)) : std::nullopt, window, m_text,
                     std::chrono::steady_clock::now(), false, false});
    if (m_pastes.size() > kept)
        m_pastes.removeFirst();
    return m_lastPaste;
}

bool QtClipboard::Paste::waiting() const
{
    return !delivered && !givenUp && std::chrono::steady_clock::now() - sentAt < pasteLife;
}

void QtClipboard::dropPaste(quint64 paste)
{
    m_pastes.removeIf([paste](const Paste &sent) { return sent.id == paste; });
}

// Gives up a paste whose window is responsive but has not asked for the text. A window that does
// not answer the ping may be frozen and ask later, so its paste goes on waiting.
QCoro::Task<> QtClipboard::pasteUnanswered(quint64 paste)
{
    MainThread::expect(LogTags::platform, "QtClipboard::pasteUnanswered");
    QPointer<QtClipboard> self(this);
    // The iterator is not used after the co_await, during which the list may change. The paste is
    // looked up again by its id.
    const auto sent = std::find_if(m_pastes.cbegin(), m_pastes.cend(), [paste](const Paste &p) { return p.id == paste; });
    if (sent == m_pastes.cend() || !sent->waiting() || !sent->window)
        co_return;
    const bool alive = co_await answersPing(sent->window);
    if (!self || !alive)
        co_return;
    for (Paste &p : m_pastes)
        if (p.id == paste)
            p.givenUp = true;
    emit textDelivered(); // a paste held for it may go
}

// Sends the window a _NET_WM_PING, which a responsive client that supports it returns to the root
// window. The answer is awaited for up to 300 ms in steps of 10 ms, with the event loop running in
// between.
QCoro::Task<bool> QtClipboard::answersPing(quint32 window)
{
    // A connection of our own, to see the answer the window sends the root window.
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        co_return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // Clients send the reply to the root window under this event mask. Several connections can
    // select it at once, so the window manager is not disturbed.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    const quint32 protocols = atom(connection, "WM_PROTOCOLS"), ping = atom(connection, "_NET_WM_PING");
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = ping;
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = window;
    xcb_send_event(connection, false, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
    constexpr auto limit = std::chrono::milliseconds(300);
    const auto end = std::chrono::steady_clock::now() + limit;
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < end) {
        // The mask also brings news of other windows, so the queue is emptied on each round. The
        // time stamp is not compared: a reply to another sender's ping shows just as well that the
        // window is alive.
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            const auto *reply = reinterpret_cast<const xcb_client_message_event_t *>(event);
            answered = answered
                || ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && reply->type == protocols
                    && reply->data.data32[0] == ping && reply->data.data32[2] == window);
            free(event);
        }
        if (!answered)
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    }
    xcb_disconnect(connection);
    co_return answered;
}

// Pastes are appended as they are sent, so the first match is the oldest.
const QtClipboard::Paste *QtClipboard::waitingPasteOf(quint32 client) const
{
    for (const Paste &paste : m_pastes)
        if (paste.waiting() && (!paste.client || *paste.client == client))
            return &paste;
    return nullptr;
}

// When the front client or the paste's client is unknown, the paste counts as one for the front
// window, so the doubt leads to waiting.
bool QtClipboard::unanswered(bool frontWindowOnly, std::optional<quint32> front) const
{
    return std::any_of(m_pastes.cbegin(), m_pastes.cend(), [&](const Paste &paste) {
        return paste.waiting() && (!frontWindowOnly || !front || !paste.client || paste.client == front);
    });
}

// True while this process owns either selection, whatever it holds, including content put back by
// restore().
bool QtClipboard::servesPastes() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard->ownsClipboard() || (clipboard->supportsSelection() && clipboard->ownsSelection());
}

bool QtClipboard::isDelivered(quint64 paste) const
{
    return std::any_of(m_pastes.cbegin(), m_pastes.cend(),
                       [&](const Paste &sent) { return sent.id == paste && sent.delivered; });
}

std::optional<quint32> QtClipboard::frontClient() const
{
    const std::optional<X11ActiveWindow> front = X11ActiveWindow::find(m_display);
    if (!front)
        return std::nullopt;
    return clientOf(quint32(front->window));
}

// Gives true when done() holds, but also when this process owns neither selection any more, as
// nothing can be delivered then. Gives false on timeout or when the clipboard object was
// destroyed.
QCoro::Task<bool> QtClipboard::deliveredWithin(std::function<bool()> done, std::chrono::milliseconds timeout)
{
    QPointer<QtClipboard> self(this);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (servesPastes() && !done()) {
        // Measured against a fixed deadline, so that signals for other pastes do not prolong the
        // wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            co_return false;
        co_await nextSignal(this, &QtClipboard::textDelivered, left);
        // done() may use the clipboard object, so it must not be called again once that is gone.
        if (!self)
            co_return false;
    }
    co_return true;
}

QCoro::Task<bool> QtClipboard::pasteDelivered(quint64 paste, std::chrono::milliseconds timeout)
{
    MainThread::expect(LogTags::platform, "QtClipboard::pasteDelivered");
    QPointer<QtClipboard> self(this);
    QCoro::Task<bool> wait = deliveredWithin([this, paste] { return isDelivered(paste); }, timeout);
    // The result is ignored because it is also true when ownership was lost. Only the paste's own
    // record tells whether it was delivered.
    co_await std::move(wait);
    co_return self && isDelivered(paste);
}

QCoro::Task<bool> QtClipboard::pastesAnswered(bool frontWindowOnly, std::chrono::milliseconds timeout)
{
    MainThread::expect(LogTags::platform, "QtClipboard::pastesAnswered");
    // The front client is taken once, at the call, so a change of window during the wait does not
    // change which pastes are awaited.
    const std::optional<quint32> front = m_connection && frontWindowOnly ? frontClient() : std::nullopt;
    // Once another application owns the selections, a waiting paste gets what it holds, never our text.
    return deliveredWithin([this, frontWindowOnly, front] { return !unanswered(frontWindowOnly, front); }, timeout);
}

// Waits until no request has come for the length of spell and no transfer is running, but no
// longer than about limit. With a spell of 200 ms and the last request 50 ms ago it sleeps 150 ms
// and looks again, and a request in between starts the spell anew. It ends at once when the
// clipboard no longer holds our text.
QCoro::Task<> QtClipboard::quietFor(std::chrono::milliseconds spell, std::chrono::milliseconds limit)
{
    MainThread::expect(LogTags::platform, "QtClipboard::quietFor");
    using namespace std::chrono;
    QPointer<QtClipboard> self(this);
    const auto end = steady_clock::now() + limit;
    while (self && holdsOurText() && steady_clock::now() < end) {
        const auto quietFrom = m_lastRequest + spell;
        if (m_transfers.isEmpty() && steady_clock::now() >= quietFrom)
            co_return;
        const auto until = std::min(m_transfers.isEmpty() ? quietFrom : steady_clock::now() + spell, end);
        // The minimum of 5 ms keeps a remainder that rounds down to 0 from turning the loop into a
        // busy one.
        co_await QCoro::sleepFor(std::max(milliseconds(5), duration_cast<milliseconds>(until - steady_clock::now())));
    }
}

std::optional<ClipboardSnapshot> QtClipboard::snapshot()
{
    MainThread::expect(LogTags::platform, "QtClipboard::snapshot");
    return snapshotOf(QClipboard::Clipboard);
}

// Nothing at all means that a format was too large to keep, while an empty snapshot means that
// there was no content. One oversized format gives up the whole snapshot rather than keeping part
// of it.
std::optional<ClipboardSnapshot> QtClipboard::snapshotOf(QClipboard::Mode mode)
{
    ClipboardSnapshot formats;
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(mode);
    if (!data)
        return formats;
    bool hasPng = false;
    for (const QString &format : data->formats()) {
        // Only content types: the selection protocol's own targets (TARGETS,
        // TIMESTAMP, MULTIPLE…) and server-side BITMAP/PIXMAP are no content.
        if (format == internalImageFormat || !format.contains(QLatin1Char('/')))
            continue;
        const QByteArray bytes = data->data(format);
        if (bytes.size() > maxFormatBytes)
            return std::nullopt;
        hasPng = hasPng || format == pngFormat;
        formats.append({format, bytes});
    }
    // An image that its owner offers only in other formats is kept as PNG, since Qt's internal
    // format was skipped above.
    if (!hasPng && data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        const QByteArray png = image.isNull() ? QByteArray() : pngOf(image);
        if (png.size() > maxFormatBytes)
            return std::nullopt;
        if (!png.isEmpty())
            formats.append({pngFormat, png});
    }
    return formats;
}

// The records are made before Qt gets the data, so that they already fit when requests for it
// arrive. Qt owns the data afterwards, and m_ours only serves to recognise it.
void QtClipboard::putText(const QString &text)
{
    MainThread::expect(LogTags::platform, "QtClipboard::putText");
    QMimeData *data = transientText(text);
    m_ours = data;
    m_text = text;
    own(m_clipboardAtom, text);
    QGuiApplication::clipboard()->setMimeData(data);
}

void QtClipboard::putPrimaryText(const QString &text)
{
    MainThread::expect(LogTags::platform, "QtClipboard::putPrimaryText");
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        return;
    const bool ours = m_oursPrimary && clipboard->ownsSelection()
        && clipboard->mimeData(QClipboard::Selection) == m_oursPrimary;
    // Only a selection that is not ours is saved. Otherwise a second text in a row would replace
    // the user's selection in m_userPrimary with our first text.
    if (!ours)
        m_userPrimary = snapshotOf(QClipboard::Selection);
    QMimeData *data = transientText(text);
    m_oursPrimary = data;
    m_primaryText = text;
    own(m_primaryAtom, text);
    clipboard->setMimeData(data, QClipboard::Selection);
}

bool QtClipboard::holdsOurText()
{
    MainThread::expect(LogTags::platform, "QtClipboard::holdsOurText");
    QClipboard *clipboard = QGuiApplication::clipboard();
    return m_ours && clipboard->ownsClipboard() && clipboard->mimeData() == m_ours;
}

// Compares the text and not an id, so an earlier delivered paste of the same text counts as well.
bool QtClipboard::holdsDeliveredText()
{
    return holdsOurText() && std::any_of(m_pastes.cbegin(), m_pastes.cend(), [this](const Paste &paste) {
               return paste.delivered && paste.text == m_text;
           });
}

void QtClipboard::restore(const ClipboardSnapshot &snapshot)
{
    MainThread::expect(LogTags::platform, "QtClipboard::restore");
    if (m_connection) {
        // Ends the validity of our texts in the records, so that a request stamped between now and
        // our next text is not given an old one.
        own(m_clipboardAtom, std::nullopt);
        own(m_primaryAtom, std::nullopt);
    }
    m_ours.clear();
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (m_oursPrimary && clipboard->ownsSelection() && clipboard->mimeData(QClipboard::Selection) == m_oursPrimary) {
        // What the user had selected comes back; a selection too large to keep is given up.
        const ClipboardSnapshot primary = m_userPrimary.value_or(std::nullopt).value_or(ClipboardSnapshot());
        // Empty when nothing was saved, when it was too large, or when the user had nothing
        // selected. All three leave the primary selection cleared.
        if (primary.isEmpty())
            clipboard->clear(QClipboard::Selection);
        else
            clipboard->setMimeData(mimeDataOf(primary), QClipboard::Selection);
    }
    // Forgotten even if another application has taken the selection meanwhile, so that the next
    // putPrimaryText() saves afresh.
    m_oursPrimary.clear();
    m_userPrimary.reset();
    if (snapshot.isEmpty()) {
        clipboard->clear();
        return;
    }
    clipboard->setMimeData(mimeDataOf(snapshot));
}
