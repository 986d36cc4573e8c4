#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// Application-wide notifications by plain string name. Observers always run on
// the main thread: a post from the main thread is delivered at once, a post
// from any other thread is queued to the main thread.
class NotificationCenter : public QObject
{
    Q_OBJECT
public:
    static NotificationCenter &shared();

    void post(const QString &name, const QVariantMap &userInfo = {});

    // Calls handler(userInfo) for every post of name while context lives.
    template<typename Handler>
    QMetaObject::Connection observe(const QString &name, const QObject *context, Handler handler)
    {
        return connect(this, &NotificationCenter::posted, context,
                       [name, handler = std::move(handler)](const QString &posted, const QVariantMap &info) {
                           if (posted == name)
                               handler(info);
                       });
    }

signals:
    void posted(const QString &name, const QVariantMap &userInfo);

private:
    using QObject::QObject;
};
