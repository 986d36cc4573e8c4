/*
 * Keeps secrets and labels in two hashes under one "service/account" string, with a single mutex
 * around all shared state so that calls may come from several threads. Reads, writes and removals
 * log themselves and their thread first, then either answer with the failure a test has set or
 * touch the hashes. checkWritable() shares the failure of writes but logs nothing.
 */
#include "platform/fake/FakeSecretStore.h"

#include <QThread>

// The label is not part of the name: two keys that differ only in label reach the same item.
QString FakeSecretStore::name(const Key &key)
{
    return key.service + QLatin1Char('/') + key.account;
}

SecretStore::ReadResult FakeSecretStore::read(const Key &key)
{
    int delay = 0;
    {
        // Logged before the delay, so a test can see that a slow read has begun. The scope ends
        // before the sleep, which leaves the store usable by other threads meanwhile.
        QMutexLocker lock(&m_mutex);
        m_calls << QStringLiteral("read ") + name(key);
        m_callingThreads << QThread::currentThread();
        delay = m_readDelay;
    }
    if (delay > 0)
        QThread::msleep(ulong(delay));
    QMutexLocker lock(&m_mutex);
    // Looked up after the delay, so a failure set while the read sleeps still applies to it; a new
    // delay applies only to later reads.
    if (m_readFailure != Status::ok)
        return {m_readFailure, {}, QStringLiteral("fake read failure")};
    const auto it = m_items.constFind(name(key));
    if (it == m_items.constEnd())
        return {Status::notFound, {}, {}};
    return {Status::ok, *it, {}};
}

SecretStore::Outcome FakeSecretStore::write(const Key &key, const QByteArray &data)
{
    int delay = 0;
    {
        QMutexLocker lock(&m_mutex);
        m_calls << QStringLiteral("write ") + name(key);
        m_callingThreads << QThread::currentThread();
        delay = m_writeDelay;
    }
    if (delay > 0)
        QThread::msleep(ulong(delay));
    QMutexLocker lock(&m_mutex);
    // A failed write leaves the earlier item and label in place.
    if (m_writeFailure != Status::ok)
        return {m_writeFailure, QStringLiteral("fake write failure")};
    m_items.insert(name(key), m_corrupting ? m_corruptWrites : data);
    m_labels.insert(name(key), key.label);
    return {};
}

SecretStore::Outcome FakeSecretStore::remove(const Key &key)
{
    QMutexLocker lock(&m_mutex);
    m_calls << QStringLiteral("remove ") + name(key);
    m_callingThreads << QThread::currentThread();
    // Removing a key that is not there gives the same answer as removing one that is.
    if (m_removeFailure != Status::ok)
        return {m_removeFailure, QStringLiteral("fake remove failure")};
    m_items.remove(name(key));
    m_labels.remove(name(key));
    return {};
}

void FakeSecretStore::failReads(Status status)
{
    QMutexLocker lock(&m_mutex);
    m_readFailure = status;
}

void FakeSecretStore::failWrites(Status status)
{
    QMutexLocker lock(&m_mutex);
    m_writeFailure = status;
}

void FakeSecretStore::failRemoves(Status status)
{
    QMutexLocker lock(&m_mutex);
    m_removeFailure = status;
}

void FakeSecretStore::setReadDelay(int milliseconds)
{
    QMutexLocker lock(&m_mutex);
    m_readDelay = milliseconds;
}

void FakeSecretStore::setWriteDelay(int milliseconds)
{
    QMutexLocker lock(&m_mutex);
    m_writeDelay = milliseconds;
}

void FakeSecretStore::storeInsteadOnWrite(const QByteArray &bytes)
{
    QMutexLocker lock(&m_mutex);
    m_corruptWrites = bytes;
    // A flag of its own, so that empty bytes can be stored as the corrupt value too.
    m_corrupting = true;
}

void FakeSecretStore::setItem(const Key &key, const QByteArray &data)
{
    QMutexLocker lock(&m_mutex);
    // Bypasses the log, the delay and the failures of write(), and leaves the label as it was.
    m_items.insert(name(key), data);
}

bool FakeSecretStore::contains(const Key &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_items.contains(name(key));
}

QByteArray FakeSecretStore::item(const Key &key) const
{
    QMutexLocker lock(&m_mutex);
    // A missing key gives an empty array, just like a stored empty item; contains() tells them
    // apart.
    return m_items.value(name(key));
}

QString FakeSecretStore::label(const Key &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_labels.value(name(key));
}

int FakeSecretStore::itemCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_items.size());
}

QStringList FakeSecretStore::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

QList<QThread *> FakeSecretStore::callingThreads() const
{
    QMutexLocker lock(&m_mutex);
    return m_callingThreads;
}

void FakeSecretStore::clearCalls()
{
    QMutexLocker lock(&m_mutex);
    // Both lists are cleared together, since entry i of one belongs to entry i of the other.
    m_calls.clear();
    m_callingThreads.clear();
}

SecretStore::Outcome FakeSecretStore::checkWritable(const Key &)
{
    QMutexLocker lock(&m_mutex);
    if (m_writeFailure != Status::ok)
        return {m_writeFailure, QStringLiteral("fake write failure")};
    return {};
}
