/*
 * Captures the X root window and returns it in logical pixels. Both public methods go through
 * grab(), which checks consent, connects, verifies the pixel layout, cuts the area to the screen,
 * fetches it and scales it down. captureRegion() converts its region to native pixels first and
 * afterwards places the result on a canvas of the requested size. Failures come back as a null
 * image.
 */
#include "platform/linux/XcbScreenCapturer.h"

#include "shared/DebugLog.h"
#include "platform/ScreenCaptureConsent.h"

#include <QGuiApplication>
#include <QPainter>
#include <QtMath>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};

struct Disconnect
{
    void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};

// The storage size can differ from the depth: depth 24 may be stored in 32 bits. Returns 0 when
// the server lists no format for depth, which fails the caller's test for 32.
int bitsPerPixel(const xcb_setup_t *setup, uint8_t depth)
{
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth)
            return it.data->bits_per_pixel;
    return 0;
}

} // namespace

std::shared_ptr<ScreenCapturer> ScreenCapturer::create(const Settings &settings)
{
    // The ratio is read once, at creation; a later change of the screen's scale does not reach
    // this capturer.
    const QScreen *screen = QGuiApplication::primaryScreen();
    return std::make_shared<XcbScreenCapturer>(settings, screen ? screen->devicePixelRatio() : 1.0);
}

// The ratio is used as a divisor, so zero and negative values become 1.0.
XcbScreenCapturer::XcbScreenCapturer(const Settings &settings, qreal devicePixelRatio)
    : m_settings(settings), m_devicePixelRatio(devicePixelRatio > 0 ? devicePixelRatio : 1.0)
{
}

QImage XcbScreenCapturer::captureDesktop()
{
    QPoint offset;
    return grab(QRect(), &offset);
}

QImage XcbScreenCapturer::captureRegion(const QRect &region)
{
    if (region.isEmpty())
        return {};
    // The origin rounds down and the size rounds up, so a non-empty region never shrinks to
    // nothing. At ratio 1.5, x 3 and width 5 become 4 and 8.
    const QRect native(QPoint(qFloor(region.x() * m_devicePixelRatio), qFloor(region.y() * m_devicePixelRatio)),
                       QSize(qCeil(region.width() * m_devicePixelRatio), qCeil(region.height() * m_devicePixelRatio)));
    QPoint offset;
    const QImage part = grab(native, &offset);
    if (part.isNull())
        return {};
    QImage image(region.size(), QImage::Format_RGB32);
    // Whatever part of the region lies off the screen stays black.
    image.fill(Qt::black);
    QPainter painter(&image);
    // The offset is in native pixels, so it is converted before the region's origin is subtracted.
    // At ratio 2, a region at x -10 of width 100 is asked for as -20 and 200, cut to 0 and 180,
    // scaled to 90 and drawn at x 10.
    painter.drawImage(QPoint(qRound(offset.x() / m_devicePixelRatio), qRound(offset.y() / m_devicePixelRatio))
                          - region.topLeft(),
                      part);
    return image;
}

QImage XcbScreenCapturer::grab(const QRect &native, QPoint *offset)
{
    if (!ScreenCaptureConsent::preflight(m_settings))
        return {};
    int screenNumber = 0;
    // xcb_connect returns an object even when connecting fails; the error is asked for separately,
    // and the object needs xcb_disconnect in either case.
    std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(nullptr, &screenNumber));
    if (xcb_connection_has_error(connection.get()))
        return {};
    const xcb_setup_t *setup = xcb_get_setup(connection.get());
    auto screens = xcb_setup_roots_iterator(setup);
    // xcb_connect reported the default screen's number; the roots can only be reached by stepping
    // through the list.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return {};
    const xcb_screen_t *screen = screens.data;
    // 24- and 32-bit visuals are stored as 32 bits per pixel, blue first.
    if ((screen->root_depth != 24 && screen->root_depth != 32) || bitsPerPixel(setup, screen->root_depth) != 32
        || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return {};

    const QRect whole(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    const QRect area = native.isEmpty() ? whole : native & whole;
    if (area.isEmpty())
        return {};
    *offset = area.topLeft();
    const int width = area.width(), height = area.height();
    const auto cookie = xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(area.x()),
                                      int16_t(area.y()), uint16_t(width), uint16_t(height), ~0u);
    xcb_generic_error_t *rawError = nullptr;
    std::unique_ptr<xcb_get_image_reply_t, FreeDeleter> reply(
        xcb_get_image_reply(connection.get(), cookie, &rawError));
    std::unique_ptr<xcb_generic_error_t, FreeDeleter> error(rawError);
    if (!reply) {
        debugWarning(LogTags::app, QStringLiteral("screen capture failed: X error %1").arg(error ? error->error_code : -1));
        return {};
    }
    const int length = xcb_get_image_data_length(reply.get());
    // A shorter reply would let the image below read past the end of the buffer.
    if (length < width * height * 4)
        return {};
    // view only borrows the reply's memory, which is freed on return, so the unscaled path must
    // make a deep copy.
    const QImage view(xcb_get_image_data(reply.get()), width, height, width * 4, QImage::Format_RGB32);
    if (qFuzzyCompare(m_devicePixelRatio, 1.0))
        return view.copy();
    const QSize logical(qRound(width / m_devicePixelRatio), qRound(height / m_devicePixelRatio));
    return view.scaled(logical, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
