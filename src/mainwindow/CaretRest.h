#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Stops the text caret's blink while `resting` is true, as desktops do after
// some seconds without typing: the caret stays shown, and a focused field
// left alone draws no frames. The blink comes back when `resting` turns
// false (and when the object goes). Main thread only.
class CaretRest : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool resting READ resting WRITE setResting NOTIFY restingChanged)
public:
    explicit CaretRest(QObject *parent = nullptr);
    ~CaretRest() override;

    bool resting() const { return m_resting; }
    void setResting(bool resting);

signals:
    void restingChanged();

private:
    bool m_resting = false;
    int m_flashTime = 0; // the blink's own, kept while resting
};
