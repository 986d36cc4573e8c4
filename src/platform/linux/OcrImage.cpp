#include "platform/linux/OcrImage.h"

#include <array>

namespace OcrImage {

namespace {

// The most common grey level of a tile, in 16 buckets: text strokes cover a
// minority of a tile's pixels, so this is its background.
bool hasDarkBackground(const QImage &grey, int x0, int y0, int x1, int y1)
{
    std::array<int, 16> buckets {};
    for (int y = y0; y < y1; ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = x0; x < x1; ++x)
            ++buckets[row[x] >> 4];
    }
    int mode = 0;
    for (int b = 1; b < 16; ++b)
        if (buckets[b] > buckets[mode])
            mode = b;
    return mode < 8;
}

} // namespace

QImage normalised(const QImage &image)
{
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    for (int y0 = 0; y0 < grey.height(); y0 += tileSize) {
        const int y1 = std::min(y0 + tileSize, grey.height());
        for (int x0 = 0; x0 < grey.width(); x0 += tileSize) {
            const int x1 = std::min(x0 + tileSize, grey.width());
            if (!hasDarkBackground(grey, x0, y0, x1, y1))
                continue;
            for (int y = y0; y < y1; ++y) {
                uchar *row = grey.scanLine(y);
                for (int x = x0; x < x1; ++x)
                    row[x] = 255 - row[x];
            }
        }
    }
    return grey;
}

} // namespace OcrImage
