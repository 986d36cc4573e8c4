#pragma once

#include "platform/TextRecognizer.h"

#include <QRect>
#include <QString>

#include <optional>

// Where a text stands among the lines recognised on one image (image pixels,
// top-left origin): the first line that holds the whole text; else the union
// of the lines (of 2 characters or more) that are pieces of it; else the
// line most similar to it, when more than 0.3 similar.
std::optional<QRect> findTextInObservations(const QString &text, const QList<RecognizedLine> &lines);

// The recognised text of a region: lines of confidence 0.3 or more, in order,
// joined by one space.
QString regionText(const QList<RecognizedLine> &lines);
