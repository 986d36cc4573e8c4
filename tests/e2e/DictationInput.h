#pragma once

#include "SpokenAudio.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// What a user gives a dictation on the test's private X server: taps of the
// dictation key through XTest and a spoken Chinese sentence for the virtual
// microphone.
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

    void tapDictationKey()
    {
        const KeyCode code = XKeysymToKeycode(m_display, XK_Super_R);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XFlush(m_display);
        QTest::qWait(40);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XFlush(m_display);
    }

private:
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
