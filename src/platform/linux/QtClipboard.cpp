#include "platform/linux/QtClipboard.h"

#include "platform/linux/X11ActiveWindow.h"
#include "shared/Waiter.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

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

} // namespace

std::shared_ptr<Clipboard> Clipboard::create()
{
    return std::make_shared<QtClipboard>();
}

QtClipboard::QtClipboard()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    m_connection = x11->connection();
    m_display = x11->display();
    m_resourceMask = xcb_get_setup(m_connection)->resource_id_mask;
    m_clipboardAtom = atom(m_connection, "CLIPBOARD");
    m_primaryAtom = atom(m_connection, "PRIMARY");
    for (const char *name : {"TARGETS", "TIMESTAMP", transientFormat})
        m_metaTargets << atom(m_connection, name);
    qGuiApp->installNativeEventFilter(this);
}

QtClipboard::~QtClipboard()
{
    if (m_connection && qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

bool QtClipboard::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
        return false;
    const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
    const bool ours = (request->selection == m_clipboardAtom && m_ours)
        || (request->selection == m_primaryAtom && m_oursPrimary);
    if (!ours || m_metaTargets.contains(request->target))
        return false;
    // Qt answers the request once this filter has returned; report it after that.
    const quint32 client = clientOf(request->requestor);
    QTimer::singleShot(0, this, [this, client] {
        m_fetchedBy << client;
        emit contentFetched();
    });
    return false;
}

std::optional<quint32> QtClipboard::frontClient() const
{
    const std::optional<X11ActiveWindow> front = X11ActiveWindow::find(m_display);
    if (!front)
        return std::nullopt;
    return clientOf(quint32(front->window));
}

bool QtClipboard::fetchedBy(std::optional<quint32> client) const
{
    return client ? m_fetchedBy.contains(*client) : !m_fetchedBy.isEmpty();
}

QCoro::Task<bool> QtClipboard::fetchedByFrontWindow(std::chrono::milliseconds timeout)
{
    QPointer<QtClipboard> self(this);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Without a front window, any client's fetch counts: it can only be the paste's.
    const std::optional<quint32> front = m_connection ? frontClient() : std::nullopt;
    while (holdsOurText() && !fetchedBy(front)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            co_return false;
        co_await nextSignal(this, &QtClipboard::contentFetched, left);
        if (!self)
            co_return false;
    }
    co_return holdsOurText();
}

std::optional<ClipboardSnapshot> QtClipboard::snapshot()
{
    ClipboardSnapshot formats;
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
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

void QtClipboard::putText(const QString &text)
{
    QMimeData *data = transientText(text);
    m_ours = data;
    m_fetchedBy.clear();
    QGuiApplication::clipboard()->setMimeData(data);
}

void QtClipboard::putPrimaryText(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        return;
    QMimeData *data = transientText(text);
    m_oursPrimary = data;
    clipboard->setMimeData(data, QClipboard::Selection);
}

bool QtClipboard::holdsOurText()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    return m_ours && clipboard->ownsClipboard() && clipboard->mimeData() == m_ours;
}

void QtClipboard::restore(const ClipboardSnapshot &snapshot)
{
    m_ours.clear();
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (m_oursPrimary && clipboard->ownsSelection() && clipboard->mimeData(QClipboard::Selection) == m_oursPrimary)
        clipboard->clear(QClipboard::Selection);
    m_oursPrimary.clear();
    if (snapshot.isEmpty()) {
        clipboard->clear();
        return;
    }
    auto *data = new QMimeData;
    for (const auto &[format, bytes] : snapshot)
        data->setData(format, bytes);
    clipboard->setMimeData(data);
}
