/*
 * Makes the application start at login by writing a desktop entry into the autostart folder of the
 * user's configuration. registerApplication() checks the path, creates the folder, builds the text
 * with execLine() and writes it out; failures return false with a message in error.
 */
#include "platform/LoginItem.h"

#include "shared/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString LoginItem::entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/parlinoonline.desktop");
}

QString LoginItem::execLine(const QString &path)
{
    // Quoted argument: ", `, $ and \ are escaped with a backslash, % is
    // doubled (field codes); then the string value's own escape doubles
    // every backslash.
    QString quoted;
    for (const QChar c : path) {
        if (c == u'%') {
            quoted += QStringLiteral("%%");
            continue;
        }
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    // Must follow the loop, so that the backslashes added there are doubled as well. A dollar sign
    // ends up with two backslashes before it, and a single backslash in the path ends up as four.
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    return u'"' + quoted + u'"';
}

bool LoginItem::registerApplication(const QString &executable, QString *error)
{
    // A line break would end the Exec line and turn the rest of the path into further lines of the
    // entry; execLine() does not escape it.
    if (executable.isEmpty() || executable.contains(u'\n') || executable.contains(u'\r')) {
        *error = QStringLiteral("no usable executable path");
        return false;
    }
    const QString path = entryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("cannot create ") + QFileInfo(path).absolutePath();
        return false;
    }
    const QString entry = QStringLiteral("[Desktop Entry]\n") + entryLines() + QStringLiteral("Exec=")
                          + execLine(executable) + QStringLiteral("\nX-GNOME-Autostart-enabled=true\n");
    *error = AtomicFile::write(path, entry.toUtf8(),
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                   | QFileDevice::ReadOther);
    // The write's result goes straight into error, where an empty string means success, so any
    // earlier message is cleared too.
    return error->isEmpty();
}
