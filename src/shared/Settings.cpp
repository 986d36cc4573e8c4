#include "shared/Settings.h"

#include "shared/AppPaths.h"
#include "shared/DebugLog.h"
#include "shared/SettingsKeys.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString defaultIniPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/ParlinoOnline/ParlinoOnline.conf");
}

// A value as the change log shows it: never the value of a sensitive key,
// and at most a line of anything else.
QString loggedValue(const QString &key, const QVariant &value)
{
    constexpr qsizetype shown = 120;
    QString text = value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(','))
                                                             : value.toString();
    if (SettingsKeys::isSensitive(key))
        return QStringLiteral("(%1 chars, not logged)").arg(text.size());
    if (text.size() > shown)
        text = text.left(shown) + QStringLiteral("… (%1 chars)").arg(text.size());
    return text.replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// The file holds hot words and the device id: only its owner reads it. Each
// save replaces the file with one of the same mode.
QString privateIniPath(const QString &iniPath)
{
    if (!QDir().mkpath(QFileInfo(iniPath).absolutePath()) || !AppPaths::makePrivateFile(iniPath))
        debugLog(LogTags::settings, QStringLiteral("无法设为仅本人可读: ") + iniPath);
    return iniPath;
}

// The application's own folder is private as well.
QString defaultIniPathInPrivateFolder()
{
    const QString path = defaultIniPath();
    if (!AppPaths::makePrivateFolder(QFileInfo(path).absolutePath()))
        debugLog(LogTags::settings, QStringLiteral("无法设为仅本人可读: ") + QFileInfo(path).absolutePath());
    return path;
}

} // namespace

Settings::Settings(QObject *parent)
    : Settings(defaultIniPathInPrivateFolder(), parent)
{
}

Settings::Settings(const QString &iniPath, QObject *parent)
    : QObject(parent)
    , m_store(std::make_unique<QSettings>(privateIniPath(iniPath), QSettings::IniFormat))
{
}

void Settings::registerDefaults(const QVariantMap &defaults)
{
    QMutexLocker lock(&m_mutex);
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_defaults.insert(it.key(), it.value());
}

QVariant Settings::value(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    if (m_store->contains(key))
        return m_store->value(key);
    return m_defaults.value(key);
}

bool Settings::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_store->contains(key);
}

bool Settings::boolValue(const QString &key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        return s == QLatin1String("true") || s == QLatin1String("yes") || s.toInt() != 0;
    }
    return v.toBool();
}

int Settings::intValue(const QString &key) const
{
    bool ok = false;
    const int n = value(key).toInt(&ok);
    return ok ? n : 0;
}

double Settings::doubleValue(const QString &key) const
{
    bool ok = false;
    const double d = value(key).toDouble(&ok);
    return ok ? d : 0.0;
}

QString Settings::stringValue(const QString &key) const
{
    const QVariant v = value(key);
    return v.canConvert<QString>() ? v.toString() : QString();
}

QStringList Settings::stringListValue(const QString &key) const
{
    return value(key).toStringList();
}

void Settings::setValue(const QString &key, const QVariant &value)
{
    {
        QMutexLocker lock(&m_mutex);
        m_store->setValue(key, value);
    }
    debugLog(LogTags::settings, QStringLiteral("set ") + key + QStringLiteral(" = ") + loggedValue(key, value));
    emit valueChanged(key);
}

void Settings::remove(const QString &key)
{
    {
        QMutexLocker lock(&m_mutex);
        m_store->remove(key);
    }
    debugLog(LogTags::settings, QStringLiteral("removed ") + key);
    emit valueChanged(key);
}

void Settings::sync()
{
    QMutexLocker lock(&m_mutex);
    m_store->sync();
}

QString Settings::fileName() const
{
    return m_store->fileName();
}
