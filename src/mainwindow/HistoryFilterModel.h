#pragma once

#include "speech/HistoryListModel.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <QSortFilterProxyModel>

#include <functional>

// The history as the page lists it: the records whose text, or failure
// message, holds the search query (ignoring case; an empty query keeps all),
// in store order, with the texts of each card and its re-recognition state.
class HistoryFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    enum Role {
        DateLabelRole = HistoryListModel::AudioFilePathRole + 100,
        TimeLabelRole,
        DurationLabelRole, // empty when there is no duration to show
        RetryingRole,
        RetryFailedRole,   // the last re-recognition of the record failed
    };

    HistoryFilterModel(HistoryListModel &records, std::function<QDate()> today, QObject *parent = nullptr);

    QString query() const { return m_query; }
    void setQuery(const QString &query);

    void setRetrying(const QUuid &id, bool running);
    void setRetryFailed(const QUuid &id, bool failed);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    void recordChanged(const QUuid &id);

    HistoryListModel &m_records;
    std::function<QDate()> m_today;
    QString m_query;
    QSet<QUuid> m_retrying;
    QSet<QUuid> m_retryFailed;
};
