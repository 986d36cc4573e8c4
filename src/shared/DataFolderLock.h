#pragma once

#include <QString>

#include <optional>

// One process at a time on a data folder: an advisory lock on the file
// ".lock" in it, which the system releases when the process ends, however it
// ends. The holder writes its process id there, so that a process refused
// can say which one holds it. Two desktop sessions of one user, or a launch
// without a session bus, would otherwise write the same history at once.
class DataFolderLock
{
public:
    explicit DataFolderLock(QString folder);
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock &) = delete;
    DataFolderLock &operator=(const DataFolderLock &) = delete;

    // Takes the lock without waiting (creating the folder when missing);
    // false when another process holds it (holder() names it) or the lock
    // file cannot be had (errorString() says why). Holding it already: true.
    bool acquire();
    // Gives the lock up, for another process to take the folder over;
    // acquire() takes it back.
    void release();
    bool isHeld() const { return m_fd >= 0; }
    // The last acquire() found the lock held by another process.
    bool isHeldElsewhere() const { return m_heldElsewhere; }
    // The last acquire() found the folder or its lock file owned by another
    // user (a run with sudo made them): its uid.
    std::optional<uint> foreignOwner() const { return m_foreignOwner; }

    QString folder() const { return m_folder; }
    // The process id the holder wrote, after a refused acquire().
    std::optional<qint64> holder() const { return m_holder; }
    QString errorString() const { return m_error; }

private:
    QString m_folder;
    int m_fd = -1;
    bool m_heldElsewhere = false;
    std::optional<uint> m_foreignOwner;
    std::optional<qint64> m_holder;
    QString m_error;
};
