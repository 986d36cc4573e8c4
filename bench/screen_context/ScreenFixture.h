#pragma once

#include <QImage>
#include <QStringList>

// A 1920×1080 desktop drawn with real fonts: a dark top bar, an editor and a
// chat window in light themes and a dark terminal, about thirty lines of
// mixed Chinese and English, with the text that was drawn.
struct ScreenFixture
{
    QImage image;
    QStringList lines; // every line drawn, top bar and title bars included

    static ScreenFixture render();
    // A dense screen: one editor filling the 1920×1080 desktop with forty
    // long lines, Chinese and English in turn, under the top bar.
    static ScreenFixture renderDense();

    // Character error rate of recognised lines against the drawn ones: for
    // each drawn line the closest recognised line, edit distance over
    // characters with white space removed, summed and divided by the number
    // of drawn characters.
    double characterErrorRate(const QStringList &recognised) const;
};
