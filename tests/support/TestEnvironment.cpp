/*
 * Creates one folder per XDG variable under the temporary folder, as in XDG_DATA_HOME at
 * root/xdg_data_home, and points the variable there.
 */
#include "TestEnvironment.h"

#include <QDir>

TestEnvironment::TestEnvironment()
{
    const QString base = m_dir.path();
    for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = base + QLatin1Char('/') + QString::fromLatin1(var).toLower();
        QDir().mkpath(path);
        // The XDG specification wants the runtime folder open to its owner only.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(var, path.toLocal8Bit());
    }
}
