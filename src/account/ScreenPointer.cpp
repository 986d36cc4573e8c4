/*
 * Gives the mouse cursor's position in global screen coordinates.
 */
#include "account/ScreenPointer.h"

#include <QCursor>

QPoint ScreenPointer::position()
{
    return QCursor::pos();
}
