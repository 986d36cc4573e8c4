#pragma once

#include <dbus/dbus.h>

#include <QByteArray>
#include <QElapsedTimer>

// A tray host that never answers: a connection of its own to the session
// bus that owns the StatusNotifierWatcher's name, takes the calls made to it
// and replies to none. The name goes with the object.
class SilentStatusNotifierWatcher
{
public:
    SilentStatusNotifierWatcher()
    {
        DBusError error;
        dbus_error_init(&error);
        m_connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
        if (m_connection) {
            dbus_connection_set_exit_on_disconnect(m_connection, false);
            m_owned = dbus_bus_request_name(m_connection, "org.kde.StatusNotifierWatcher", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                            &error)
                      == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
        }
        dbus_error_free(&error);
    }
    ~SilentStatusNotifierWatcher()
    {
        if (!m_connection)
            return;
        dbus_connection_close(m_connection);
        dbus_connection_unref(m_connection);
    }
    SilentStatusNotifierWatcher(const SilentStatusNotifierWatcher &) = delete;
    SilentStatusNotifierWatcher &operator=(const SilentStatusNotifierWatcher &) = delete;

    bool ownsTheName() const { return m_owned; }

    // Waits up to limitMs for a method call to the watcher, and leaves it
    // unanswered; its member ("Get", "Introspect"...), or empty on time-out.
    QByteArray awaitCall(int limitMs)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < limitMs) {
            dbus_connection_read_write(m_connection, 50);
            while (DBusMessage *message = dbus_connection_pop_message(m_connection)) {
                const bool isCall = dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL;
                const QByteArray member = isCall ? QByteArray(dbus_message_get_member(message)) : QByteArray();
                dbus_message_unref(message);
                if (isCall)
                    return member;
            }
        }
        return {};
    }

private:
    DBusConnection *m_connection = nullptr;
    bool m_owned = false;
};
