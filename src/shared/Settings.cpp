#include "shared/Settings.h"

#include "shared/AppPaths.h"
#include "shared/DebugLog.h"
#include "shared/SettingsKeys.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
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
    checkLoaded();
}

Settings::~Settings()
{
    if (m_saveFailureShown)
        sync();
}

// A damaged file is copied to a name of its own before the first save
// replaces it with what could be read.
void Settings::checkLoaded()
{
    const QString path = m_store->fileName();
    switch (m_store->status()) {
    case QSettings::NoError:
        return;
    case QSettings::AccessError:
        debugLog(LogTags::settings, QStringLiteral("设置文件无法读取: ") + path);
        m_loadProblem = QFileInfo(path).isDir()
            ? QStringLiteral("设置文件的位置被一个文件夹占用：%1。本次的设置只保存在内存中，请移走该文件夹后重新启动。").arg(path)
            : QStringLiteral("设置文件无法读取：%1。本次的设置只保存在内存中。").arg(path);
        m_saveFailureShown = true; // told already
        return;
    case QSettings::FormatError:
        break;
    }
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
    if (QFile::copy(path, aside)) {
        debugLog(LogTags::settings, QStringLiteral("设置文件已损坏，原文件已另存为 ") + aside);
        m_loadProblem = QStringLiteral("设置文件已损坏，能读出的设置已保留，原文件已另存为 %1。").arg(aside);
    } else {
        // Without a copy the file stays as it is: nothing is written to it this run.
        debugLog(LogTags::settings, QStringLiteral("设置文件已损坏，且无法另存: ") + path);
        auto memory = std::make_unique<QSettings>(QString(), QSettings::IniFormat); // no file: memory only
        for (const QString &key : m_store->allKeys())
            memory->setValue(key, m_store->value(key));
        m_store = std::move(memory);
        m_loadProblem = QStringLiteral("设置文件已损坏且无法另存：%1。本次的设置只保存在内存中。").arg(path);
        m_saveFailureShown = true;
    }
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

void Settings::setValue(const QString &key, const QVariant &value)
{
    {
        QMutexLocker lock(&m_mutex);
        m_store->setValue(key, value);
    }
    scheduleSync();
    debugLog(LogTags::settings, QStringLiteral("set ") + key + QStringLiteral(" = ") + loggedValue(key, value));
    emit valueChanged(key);
}

void Settings::remove(const QString &key)
{
    {
        QMutexLocker lock(&m_mutex);
        m_store->remove(key);
    }
    scheduleSync();
    debugLog(LogTags::settings, QStringLiteral("removed ") + key);
    emit valueChanged(key);
}

// Changes made together are written together, once the event loop runs.
void Settings::scheduleSync()
{
    if (!m_syncScheduled.exchange(true))
        QMetaObject::invokeMethod(this, &Settings::sync, Qt::QueuedConnection);
}

void Settings::sync()
{
    m_syncScheduled = false;
    bool saved;
    {
        QMutexLocker lock(&m_mutex);
        saved = syncStore();
    }
    if (saved) {
        if (m_saveFailureShown.exchange(false))
            debugLog(LogTags::settings, QStringLiteral("设置已重新保存: ") + fileName());
        return;
    }
    if (m_saveFailureShown.exchange(true))
        return;
    const QString error = QStringLiteral("无法写入 ") + fileName();
    debugLog(LogTags::settings, QStringLiteral("设置保存失败: ") + error);
    emit saveFailed(error);
}

// A QSettings keeps the first error it met for the rest of its life, so after
// one the file is written through a fresh QSettings, whose status tells of
// this save alone. QSettings objects of one file in one process share their
// values, unsaved changes included: the fresh one writes them as it opens.
// Caller holds the mutex.
bool Settings::syncStore()
{
    if (m_store->status() == QSettings::NoError || m_store->fileName().isEmpty())
        m_store->sync();
    else
        m_store = std::make_unique<QSettings>(m_store->fileName(), QSettings::IniFormat);
    return m_store->status() != QSettings::AccessError;
}

QString Settings::fileName() const
{
    QMutexLocker lock(&m_mutex);
    return m_store->fileName();
}
