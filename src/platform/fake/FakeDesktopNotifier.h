#pragma once

#include "platform/DesktopNotifier.h"

#include <QList>
#include <QPair>

// Notifications the test reads back; answered tells whether a notification
// service took them.
class FakeDesktopNotifier : public DesktopNotifier
{
public:
    QCoro::Task<bool> notify(QString title, QString body) override
    {
        shown.append({title, body});
        co_return answered;
    }

    QList<QPair<QString, QString>> shown;
    bool answered = true;
};
