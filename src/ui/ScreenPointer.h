#pragma once

#include <QObject>
#include <QPoint>
#include <QtQml/qqmlregistration.h>

// Where the pointer is on the screen now, in the same units as a window's
// position. QML's pointer events give positions inside the window only.
class ScreenPointer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QPoint position();
};
