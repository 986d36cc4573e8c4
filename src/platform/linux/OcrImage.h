#pragma once

#include <QImage>

namespace OcrImage {

// Side of the square tiles whose background decides whether they are inverted.
constexpr int tileSize = 16;

// An 8-bit grey copy of image in which every light-on-dark region (terminals,
// dark themes, title bars) is inverted to dark-on-light, so the recognizer,
// which expects dark text on a light page, finds text there too. A tile
// counts as dark when its most common grey level is below the middle.
QImage normalised(const QImage &image);

} // namespace OcrImage
