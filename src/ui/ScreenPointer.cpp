/*
 * Reads the global cursor position from QCursor for QML callers.
 */
#include "ui/ScreenPointer.h"

#include <QCursor>

QPoint ScreenPointer::position()
{
    return QCursor::pos();
}
