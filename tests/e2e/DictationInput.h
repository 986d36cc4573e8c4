#pragma once

#include "SpokenAudio.h"

#include <QFile>
#include <QPoint>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// What a user gives the application on the test's private X server, through
// XTest: clicks, typed digits and taps of the dictation key; and a spoken
// Chinese sentence for the virtual microphone.
class DictationInput
{
public:
    DictationInput() = default;
    DictationInput(const DictationInput &) = delete;
    DictationInput &operator=(const DictationInput &) = delete;
    ~DictationInput()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    // The speech (48 kHz 16-bit mono) and the display; an error text when either is missing.
    QString prepare()
    {
        QString error;
        m_speech = spokenAudio(QStringLiteral("cmn"), QStringLiteral("下午三点开会。"), m_fixtures.path(), &error);
        if (!error.isEmpty())
            return error;
        if (m_speech.size() <= 96000)
            return QStringLiteral("the speech is under a second long");
        m_display = XOpenDisplay(nullptr);
        return m_display ? QString() : QStringLiteral("no X display");
    }

    const QByteArray &speech() const { return m_speech; }

    void tapDictationKey() { tap(XK_Super_R, 40); }

    // A left click at a point of the screen.
    void clickAt(QPoint point)
    {
        XTestFakeMotionEvent(m_display, -1, point.x(), point.y(), CurrentTime);
        XFlush(m_display);
        QTest::qWait(50);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XFlush(m_display);
        QTest::qWait(30);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XFlush(m_display);
    }

    // Typed into whatever has the keyboard focus; digits only.
    void typeDigits(const QString &digits)
    {
        for (const QChar digit : digits)
            tap(XK_0 + (digit.unicode() - u'0'), 20);
    }

private:
    void tap(KeySym key, int holdMs)
    {
        const KeyCode code = XKeysymToKeycode(m_display, key);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XFlush(m_display);
        QTest::qWait(holdMs);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XFlush(m_display);
        QTest::qWait(20);
    }

    QTemporaryDir m_fixtures;
    QByteArray m_speech;
    Display *m_display = nullptr;
};

// The PCM of a WAV file as the recorder writes it (canonical 44-byte header).
inline QByteArray wavData(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().mid(44) : QByteArray();
}
