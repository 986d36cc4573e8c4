#include "mainwindow/CaretRest.h"

#include "shared/MainThread.h"

#include <QGuiApplication>
#include <QStyleHints>

CaretRest::CaretRest(QObject *parent) : QObject(parent) {}

CaretRest::~CaretRest()
{
    setResting(false);
}

void CaretRest::setResting(bool resting)
{
    MainThread::expect(LogTags::mainWindow, "CaretRest::setResting");
    if (resting == m_resting)
        return;
    m_resting = resting;
    QStyleHints *hints = QGuiApplication::styleHints();
    // A flash time under 2 ms is no blink: text fields keep the caret shown.
    if (resting) {
        m_flashTime = hints->cursorFlashTime();
        hints->setCursorFlashTime(0);
    } else {
        hints->setCursorFlashTime(m_flashTime);
    }
    emit restingChanged();
}
