#pragma once

#include "speech/TranscriptionRecord.h"

#include <QAbstractListModel>

class HistoryStore;

// The dictation history as a list for QML, newest first. Rows follow the
// records' ids: a new record is an inserted row, a deleted or pruned one a
// removed row, a re-recognised one a changed row, so views keep their items.
class HistoryListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // upper-case UUID text
        DateRole,
        TextRole,
        StatusRole,
        ErrorMessageRole,  // empty when none
        DurationRole,      // undefined when unknown
        AudioFilePathRole, // empty when none
    };

    explicit HistoryListModel(HistoryStore &store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The record of a row (an empty record for a row outside the list).
    TranscriptionRecord record(int row) const;

signals:
    void countChanged();

private:
    void storeChanged();
    bool keepsOrder(const QList<TranscriptionRecord> &next) const;

    HistoryStore &m_store;
    QList<TranscriptionRecord> m_rows;
};
