#pragma once

#include <QMutex>
#include <QObject>
#include <QVariant>

#include <atomic>

// The user-defaults store. Values live in an INI file under
// $XDG_CONFIG_HOME/ParlinoOnline, read at construction and held in memory;
// registered defaults are held in memory only and answer reads of keys that
// hold no stored value. Reads and writes may come from any thread;
// valueChanged is emitted on the writer's thread. Every change is logged,
// with the value left out for keys marked sensitive. Changes reach the disk
// soon after they are made (in the object's thread's event loop), at sync()
// and when the object is destroyed. Each save replaces the whole file, and
// only once the new contents are known to be complete on the disk: a save
// that fails (a full disk) keeps the old file as it was.
//
// A damaged file is copied aside before anything rewrites it; what could be
// read of it (the device id, as a rule) stays. A file that cannot be read or
// written at all (a folder in its place) leaves the settings in memory only.
// Both are told through loadProblem().
class Settings : public QObject
{
    Q_OBJECT
public:
    // The application's settings file. The composition root owns the one
    // instance the application runs on.
    explicit Settings(QObject *parent = nullptr);
    // A store on its own file (tests, tools).
    explicit Settings(const QString &iniPath, QObject *parent = nullptr);
    // Changes a save could not write (a disk full until now) are tried once more.
    ~Settings() override;

    void registerDefaults(const QVariantMap &defaults);

    // The stored value, else the registered default, else an invalid QVariant.
    QVariant value(const QString &key) const;
    // True when a value is stored for key; a registered default does not count.
    bool contains(const QString &key) const;

    bool boolValue(const QString &key) const;       // false when absent
    int intValue(const QString &key) const;         // 0 when absent or not a number
    double doubleValue(const QString &key) const;   // 0 when absent or not a number
    QString stringValue(const QString &key) const;  // empty when absent

    // Setting a value the file already holds (as the file holds it: a number
    // as its text), or removing an absent key, changes nothing: nothing is
    // written, logged or signalled.
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);

    // Writes pending changes to disk.
    void sync();
    QString fileName() const;

    // What was wrong with the file at start, as the user reads it; empty when
    // nothing was.
    QString loadProblem() const { return m_loadProblem; }
    // The file is never written this run (it could not be read, or a damaged
    // one could not be copied aside): it keeps what it held at start.
    bool isMemoryOnly() const { return m_memoryOnly; }
    // Changes the file does not hold (a save failed, or memory only).
    bool hasUnsavedChanges() const;

signals:
    void valueChanged(const QString &key);
    // Changes could not be written (a full disk, a folder that turned
    // read-only): once, until a save succeeds again. They stay in memory and
    // the next change tries again.
    void saveFailed(const QString &error);

private:
    void load();
    // lostBytes: the size of the lines that could not be read.
    void setAside(qsizetype lostBytes);
    void scheduleSync();
    QString syncStore();

    mutable QMutex m_mutex;
    const QString m_path;
    bool m_memoryOnly = false; // the file is never written this run
    QVariantMap m_values;      // what the file holds once the changes are saved
    bool m_dirty = false;      // changes not saved yet
    QVariantMap m_defaults;
    QString m_loadProblem;
    std::atomic<bool> m_syncScheduled = false;
    std::atomic<bool> m_saveFailureShown = false;
};
