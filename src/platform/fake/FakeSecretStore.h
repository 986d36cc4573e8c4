#pragma once

#include "platform/SecretStore.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

class QThread;

// An in-memory store for tests: records every call ("read service/account",
// "write …", "remove …") and answers with a status it is told to give.
class FakeSecretStore : public SecretStore
{
public:
    ReadResult read(const Key &key) override;
    Outcome write(const Key &key, const QByteArray &data) override;
    Outcome remove(const Key &key) override;
    Outcome checkWritable(const Key &key) override;

    // Every later call of that kind fails with the status (ok: succeed again).
    void failReads(Status status);
    void failWrites(Status status);
    void failRemoves(Status status);
    // Every later read or write takes this long (a slow keyring daemon).
    void setReadDelay(int milliseconds);
    void setWriteDelay(int milliseconds);
    // Writes succeed but store these bytes instead (a store that corrupts).
    void storeInsteadOnWrite(const QByteArray &bytes);

    void setItem(const Key &key, const QByteArray &data);
    bool contains(const Key &key) const;
    QByteArray item(const Key &key) const;
    QString label(const Key &key) const;
    int itemCount() const;
    QStringList calls() const;
    // The thread each of calls() was made on.
    QList<QThread *> callingThreads() const;
    void clearCalls();

private:
    static QString name(const Key &key);

    mutable QMutex m_mutex;
    QHash<QString, QByteArray> m_items;
    QHash<QString, QString> m_labels;
    QStringList m_calls;
    QList<QThread *> m_callingThreads;
    Status m_readFailure = Status::ok;
    Status m_writeFailure = Status::ok;
    Status m_removeFailure = Status::ok;
    QByteArray m_corruptWrites;
    bool m_corrupting = false;
    int m_readDelay = 0;
    int m_writeDelay = 0;
};
