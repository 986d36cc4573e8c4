/*
 * Filters the history by a search text and adds display roles on top of the source model's own.
 * Labels are computed from the record at each read, while the retry roles come from two id sets
 * kept here. Keying those sets by id rather than row keeps the marks right when rows move or are
 * filtered out.
 */
#include "mainwindow/HistoryFilterModel.h"

#include "mainwindow/HistoryCardFormat.h"

HistoryFilterModel::HistoryFilterModel(HistoryListModel &records, std::function<QDate()> today, QObject *parent)
    : QSortFilterProxyModel(parent), m_records(records), m_today(std::move(today))
{
    setSourceModel(&records);
    setDynamicSortFilter(true);
}

void HistoryFilterModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    // One layout change, not a signal for every run of rows that comes or goes.
    invalidate();
}

bool HistoryFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    if (m_query.isEmpty())
        return true;
    // The failure text is searched too, so a record without recognised text can still be found.
    const QModelIndex index = m_records.index(sourceRow);
    return m_records.data(index, HistoryListModel::TextRole).toString().contains(m_query, Qt::CaseInsensitive)
        || m_records.data(index, HistoryListModel::ErrorMessageRole).toString().contains(m_query, Qt::CaseInsensitive);
}

QVariant HistoryFilterModel::data(const QModelIndex &index, int role) const
{
    // The added roles start above those of the source model, so one comparison separates them;
    // lower roles pass through the proxy.
    if (role < DateLabelRole)
        return QSortFilterProxyModel::data(index, role);
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TranscriptionRecord record = m_records.record(mapToSource(index).row());
    switch (role) {
    case DateLabelRole:
        return HistoryCardFormat::dateLabel(record.date, m_today());
    case TimeLabelRole:
        return HistoryCardFormat::timeLabel(record.date);
    case DurationLabelRole:
        // An absent duration becomes 0, for which the formatter returns an empty text.
        return HistoryCardFormat::duration(record.duration.value_or(0));
    case RetryingRole:
        return m_retrying.contains(record.id);
    case RetryFailedRole:
        return m_retryFailed.contains(record.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> HistoryFilterModel::roleNames() const
{
    QHash<int, QByteArray> names = m_records.roleNames();
    names.insert(DateLabelRole, "dateLabel");
    names.insert(TimeLabelRole, "timeLabel");
    names.insert(DurationLabelRole, "durationLabel");
    names.insert(RetryingRole, "retrying");
    names.insert(RetryFailedRole, "retryFailed");
    return names;
}

void HistoryFilterModel::setRetrying(const QUuid &id, bool running)
{
    // insert() does not tell whether the id was new, so switching on always reports a change;
    // remove() is true only when the id was held, so switching off an unmarked record stays
    // silent.
    if (running ? (m_retrying.insert(id), true) : m_retrying.remove(id))
        recordChanged(id);
}

void HistoryFilterModel::setRetryFailed(const QUuid &id, bool failed)
{
    if (failed ? (m_retryFailed.insert(id), true) : m_retryFailed.remove(id))
        recordChanged(id);
}

void HistoryFilterModel::recordChanged(const QUuid &id)
{
    // Only rows that pass the filter are searched. A hidden record needs no signal, as data()
    // reads the sets afresh when its row comes back.
    for (int row = 0; row < rowCount(); ++row) {
        if (m_records.record(mapToSource(index(row, 0)).row()).id == id) {
            emit dataChanged(index(row, 0), index(row, 0), {RetryingRole, RetryFailedRole});
            return;
        }
    }
}
