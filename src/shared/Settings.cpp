#include "shared/Settings.h"

#include "shared/AppPaths.h"
#include "shared/AtomicFile.h"
#include "shared/DebugLog.h"
#include "shared/SettingsKeys.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <optional>

#include <unistd.h>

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
        debugWarning(LogTags::settings, QStringLiteral("无法设为仅本人可读: ") + iniPath);
    return iniPath;
}

// The application's own folder is private as well.
QString defaultIniPathInPrivateFolder()
{
    const QString path = defaultIniPath();
    if (!AppPaths::makePrivateFolder(QFileInfo(path).absolutePath()))
        debugWarning(LogTags::settings, QStringLiteral("无法设为仅本人可读: ") + QFileInfo(path).absolutePath());
    return path;
}

// A value as the file gives it back: QSettings writes numbers and booleans
// as text, a list of one as that one, and an empty list as nothing.
QVariant storedForm(const QVariant &value)
{
    if (!value.isValid())
        return QStringList();
    if (value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList)
        return value.toStringList();
    if (value.canConvert<QString>())
        return QStringList {value.toString()};
    return value;
}

bool sameValues(const QVariantMap &a, const QVariantMap &b)
{
    if (a.keys() != b.keys())
        return false;
    for (auto it = a.begin(); it != a.end(); ++it)
        if (storedForm(it.value()) != storedForm(b.value(it.key())))
            return false;
    return true;
}

struct IniContents {
    QVariantMap values;
    bool damaged = false; // lines QSettings could not read
};

// QSettings keeps what it read or wrote of a file name for the rest of the
// process, and trusts that while the file's size and time look unchanged;
// these files are written behind its back. So the file is read through a
// link whose name stood for nothing when the reader was made: the reader has
// nothing kept and reads the disk. Where no link can be made, the file is
// read by its own name.
IniContents readIni(const QString &path)
{
    const QString link = path + QStringLiteral(".reading");
    QFile::remove(link);
    QSettings linked(link, QSettings::IniFormat);
    const bool viaLink = ::symlink(QFile::encodeName(QFileInfo(path).fileName()).constData(),
                                   QFile::encodeName(link).constData())
                         == 0;
    std::optional<QSettings> direct;
    if (viaLink)
        linked.sync();
    else
        direct.emplace(path, QSettings::IniFormat);
    const QSettings &reader = viaLink ? linked : *direct;
    IniContents contents;
    // Every section is parsed here, so that a damaged one shows in status().
    for (const QString &key : reader.allKeys())
        contents.values.insert(key, reader.value(key));
    contents.damaged = reader.status() == QSettings::FormatError;
    if (viaLink)
        QFile::remove(link);
    return contents;
}

// The lines of a damaged file that hold no NUL byte, as QSettings reads them:
// a crash can leave a block of the file zeroed, and QSettings then reads
// none of the lines after it. Read from a private copy beside the file;
// lostBytes: the size of the lines left out.
IniContents readableLines(const QString &path, const QByteArray &bytes, qsizetype &lostBytes)
{
    QByteArray kept;
    lostBytes = 0;
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.contains('\0'))
            lostBytes += line.size();
        else
            kept += line + '\n';
    }
    const QString copy = path + QStringLiteral(".salvaging");
    QFile::remove(copy);
    IniContents contents;
    QFile file(copy);
    if (AppPaths::makePrivateFile(copy) && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(kept) == kept.size() && file.flush()) {
        file.close();
        contents = readIni(copy);
    }
    QFile::remove(copy);
    return contents;
}

// Replaces the file at path with values. QSettings writes them to a draft
// beside it, which is read back: QSettings counts a write that a full disk
// cut short as done. Only a draft that gives back every value replaces the
// file, through AtomicFile. Returns an empty string on success, otherwise
// the reason.
QString writeIni(const QString &path, const QVariantMap &values)
{
    const QString draft = path + QStringLiteral(".saving");
    QFile::remove(draft);
    // Made before QSettings writes it, so that it is the owner's only from its first byte.
    if (!AppPaths::makePrivateFile(draft))
        return QStringLiteral("cannot create ") + draft;
    QString error;
    QByteArray contents;
    {
        QSettings writer(draft, QSettings::IniFormat);
        writer.clear();
        for (auto it = values.begin(); it != values.end(); ++it)
            writer.setValue(it.key(), it.value());
        writer.sync();
        QFile file(draft);
        if (writer.status() != QSettings::NoError)
            error = QStringLiteral("cannot write ") + draft;
        else if (!file.open(QIODevice::ReadOnly))
            error = file.errorString();
        else
            contents = file.readAll();
        if (error.isEmpty()) {
            const IniContents written = readIni(draft);
            if (written.damaged || !sameValues(written.values, values))
                error = QStringLiteral("the draft was cut short (%1 bytes)").arg(contents.size());
        }
    }
    QFile::remove(draft);
    if (!error.isEmpty())
        return error;
    return AtomicFile::write(path, contents, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

Settings::Settings(QObject *parent)
    : Settings(defaultIniPathInPrivateFolder(), parent)
{
}

Settings::Settings(const QString &iniPath, QObject *parent)
    : QObject(parent)
    , m_path(privateIniPath(iniPath))
{
    load();
}

Settings::~Settings()
{
    bool dirty;
    {
        QMutexLocker lock(&m_mutex);
        dirty = m_dirty;
    }
    if (dirty)
        sync();
}

void Settings::load()
{
    if (QFileInfo(m_path).isDir()) {
        debugWarning(LogTags::settings, QStringLiteral("设置文件无法读取: ") + m_path);
        m_loadProblem = QStringLiteral("设置文件的位置被一个文件夹占用：%1。本次的设置只保存在内存中，请移走该文件夹后重新启动。").arg(m_path);
        m_memoryOnly = true;
        m_saveFailureShown = true; // told already
        return;
    }
    QFile file(m_path);
    if (!file.exists())
        return;
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    if (file.error() != QFileDevice::NoError) {
        // Nothing is written over a file that could not be read.
        debugWarning(LogTags::settings, QStringLiteral("设置文件无法读取: ") + m_path);
        m_loadProblem = QStringLiteral("设置文件无法读取：%1。本次的设置只保存在内存中。").arg(m_path);
        m_memoryOnly = true;
        m_saveFailureShown = true;
        return;
    }
    const IniContents contents = readIni(m_path);
    m_values = contents.values;
    // QSettings never writes a NUL byte: one in the file is damage (a crash
    // can leave a file's blocks zeroed), also where the lines around it read.
    if (!contents.damaged && !bytes.contains('\0'))
        return;
    qsizetype lostBytes = 0;
    const IniContents readable = readableLines(m_path, bytes, lostBytes);
    for (auto it = readable.values.begin(); it != readable.values.end(); ++it)
        if (!m_values.contains(it.key()))
            m_values.insert(it.key(), it.value());
    setAside(lostBytes);
}

// A damaged file is copied to a name of its own before the first save
// replaces it with what could be read.
void Settings::setAside(qsizetype lostBytes)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = m_path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = m_path + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
    if (QFile::copy(m_path, aside)) {
        debugWarning(LogTags::settings, QStringLiteral("设置文件已损坏，原文件已另存为 ") + aside);
        m_loadProblem = lostBytes > 0
            ? QStringLiteral("设置文件已损坏，能读出的设置已保留；有 %1 字节无法读出，其中的设置已恢复为默认值。原文件已另存为 %2。")
                  .arg(lostBytes)
                  .arg(aside)
            : QStringLiteral("设置文件已损坏，能读出的设置已保留，原文件已另存为 %1。").arg(aside);
    } else {
        // Without a copy the file stays as it is: nothing is written to it this run.
        debugWarning(LogTags::settings, QStringLiteral("设置文件已损坏，且无法另存: ") + m_path);
        m_loadProblem = QStringLiteral("设置文件已损坏且无法另存：%1。本次的设置只保存在内存中。").arg(m_path);
        m_memoryOnly = true;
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
    if (const auto it = m_values.constFind(key); it != m_values.constEnd())
        return *it;
    return m_defaults.value(key);
}

bool Settings::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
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
        // A value as the file already has it changes nothing and writes nothing.
        if (const auto it = m_values.constFind(key); it != m_values.constEnd() && storedForm(*it) == storedForm(value))
            return;
        m_values.insert(key, value);
        m_dirty = true;
    }
    scheduleSync();
    debugLog(LogTags::settings, QStringLiteral("set ") + key + QStringLiteral(" = ") + loggedValue(key, value));
    emit valueChanged(key);
}

void Settings::remove(const QString &key)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_values.remove(key) == 0)
            return;
        m_dirty = true;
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
    QString error;
    {
        QMutexLocker lock(&m_mutex);
        error = syncStore();
    }
    if (error.isEmpty()) {
        if (m_saveFailureShown.exchange(false))
            debugLog(LogTags::settings, QStringLiteral("设置已重新保存: ") + m_path);
        return;
    }
    if (m_saveFailureShown.exchange(true))
        return;
    const QString told = QStringLiteral("无法写入 ") + m_path;
    debugWarning(LogTags::settings, QStringLiteral("设置保存失败: ") + told + QStringLiteral(" (") + error + QLatin1Char(')'));
    emit saveFailed(told);
}

// Writes the changes, if any. Returns an empty string when the file holds
// them, otherwise the reason. Caller holds the mutex.
QString Settings::syncStore()
{
    if (m_memoryOnly)
        return QStringLiteral("kept in memory only");
    if (!m_dirty)
        return {};
    if (QString error = writeIni(m_path, m_values); !error.isEmpty())
        return error;
    m_dirty = false;
    return {};
}

bool Settings::hasUnsavedChanges() const
{
    QMutexLocker lock(&m_mutex);
    return m_dirty;
}

QString Settings::fileName() const
{
    return m_path;
}
