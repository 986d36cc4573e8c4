#pragma once

#include "SpokenAudio.h"
#include "XTestInput.h"

#include <QFile>
#include <QPoint>
#include <QTemporaryDir>

#include <X11/keysym.h>

// What a user gives the application on the test's private X server, through
// XTest: clicks, turns of the wheel, typed digits and taps of the dictation key; and a spoken
// Chinese sentence for the virtual microphone.
class DictationInput
{
public:
    DictationInput() = default;
    DictationInput(const DictationInput &) = delete;
    DictationInput &operator=(const DictationInput &) = delete;

    // The speech (48 kHz 16-bit mono) and the display; an error text when either is missing.
    QString prepare()
    {
        QString error;
        m_speech = spokenAudio(QStringLiteral("cmn"), QStringLiteral("下午三点开会。"), m_fixtures.path(), &error);
        if (!error.isEmpty())
            return error;
        if (m_speech.size() <= 96000)
            return QStringLiteral("the speech is under a second long");
        return m_x.isOpen() ? QString() : QStringLiteral("no X display");
    }

    const QByteArray &speech() const { return m_speech; }

    void tapDictationKey() { m_x.tap(XK_Super_R, 40); }

    // A left click at a point of the screen.
    void clickAt(QPoint point) { m_x.click(point); }
    // Turns of the wheel over a point of the screen: positive scrolls down.
    void wheelAt(QPoint point, int notches) { m_x.wheel(point, notches); }

    // Typed into whatever has the keyboard focus; digits only.
    void typeDigits(const QString &digits)
    {
        for (const QChar digit : digits)
            m_x.tap(XK_0 + (digit.unicode() - u'0'));
    }

private:
    QTemporaryDir m_fixtures;
    QByteArray m_speech;
    XTestInput m_x;
};

// The PCM of a WAV file as the recorder writes it (canonical 44-byte header).
inline QByteArray wavData(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().mid(44) : QByteArray();
}
