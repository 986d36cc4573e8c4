#pragma once

#include <QMutex>
#include <QObject>
#include <QSettings>
#include <QVariant>

#include <memory>

// The user-defaults store. Values live in an INI file under
// $XDG_CONFIG_HOME/ParlinoOnline; registered defaults are held in memory only
// and answer reads of keys that hold no stored value. Reads and writes may
// come from any thread; valueChanged is emitted on the writer's thread.
// Every change is logged, with the value left out for keys marked sensitive.
// Pending changes reach the disk at sync() and when the object is destroyed.
class Settings : public QObject
{
    Q_OBJECT
public:
    // The application's settings file. The composition root owns the one
    // instance the application runs on.
    explicit Settings(QObject *parent = nullptr);
    // A store on its own file (tests, tools).
    explicit Settings(const QString &iniPath, QObject *parent = nullptr);

    void registerDefaults(const QVariantMap &defaults);

    // The stored value, else the registered default, else an invalid QVariant.
    QVariant value(const QString &key) const;
    // True when a value is stored for key; a registered default does not count.
    bool contains(const QString &key) const;

    bool boolValue(const QString &key) const;       // false when absent
    int intValue(const QString &key) const;         // 0 when absent or not a number
    double doubleValue(const QString &key) const;   // 0 when absent or not a number
    QString stringValue(const QString &key) const;  // empty when absent
    QStringList stringListValue(const QString &key) const;

    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);

    // Writes pending changes to disk.
    void sync();
    QString fileName() const;

signals:
    void valueChanged(const QString &key);

private:
    mutable QMutex m_mutex;
    std::unique_ptr<QSettings> m_store;
    QVariantMap m_defaults;
};
