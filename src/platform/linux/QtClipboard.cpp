#include "platform/linux/QtClipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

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

} // namespace

std::shared_ptr<Clipboard> Clipboard::create()
{
    return std::make_shared<QtClipboard>();
}

ClipboardSnapshot QtClipboard::snapshot()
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
        hasPng = hasPng || format == pngFormat;
        formats.append({format, data->data(format)});
    }
    if (!hasPng && data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull())
            formats.append({pngFormat, pngOf(image)});
    }
    return formats;
}

void QtClipboard::putText(const QString &text)
{
    auto *data = new QMimeData;
    data->setText(text);
    m_ours = data;
    QGuiApplication::clipboard()->setMimeData(data);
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
    if (snapshot.isEmpty()) {
        clipboard->clear();
        return;
    }
    auto *data = new QMimeData;
    for (const auto &[format, bytes] : snapshot)
        data->setData(format, bytes);
    clipboard->setMimeData(data);
}
