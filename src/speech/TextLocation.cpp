/*
 * Turns recognised lines into a box or a string. Each pass of the box search runs only when the
 * stricter one before it found nothing.
 */
#include "speech/TextLocation.h"

#include "speech/TextMeasures.h"

std::optional<QRect> findTextInObservations(const QString &text, const QList<RecognizedLine> &lines)
{
    for (const RecognizedLine &line : lines) {
        if (line.text.contains(text))
            return line.box;
    }

    std::optional<QRect> pieces;
    for (const RecognizedLine &line : lines) {
        const QString trimmed = line.text.trimmed();
        // The minimum length also bars blank lines, whose empty text every string contains.
        if (graphemes(trimmed).size() >= 2 && text.contains(trimmed))
            pieces = pieces ? pieces->united(line.box) : line.box;
    }
    if (pieces)
        return pieces;

    std::optional<QRect> nearest;
    // Both threshold and running best: exactly 0.3 finds nothing, and of equally similar lines the
    // first stays.
    double best = 0.3;
    for (const RecognizedLine &line : lines) {
        const double similarity = stringSimilarity(text, line.text);
        if (similarity > best) {
            best = similarity;
            nearest = line.box;
        }
    }
    return nearest;
}

QString regionText(const QList<RecognizedLine> &lines)
{
    QStringList kept;
    for (const RecognizedLine &line : lines) {
        if (line.confidence >= 0.3)
            kept << line.text;
    }
    return kept.join(QLatin1Char(' '));
}
