/*
 * Presents the store's records to views as a flat list, served from a copy of its own. The copy is
 * needed because views must see the old rows until a change is announced: on recordsChanged,
 * storeChanged() compares the copy with the store and turns the difference into removals,
 * insertions and updates of single rows. This works only while surviving records keep their order,
 * which keepsOrder() checks first; otherwise the whole model is reset.
 */
#include "speech/HistoryListModel.h"

#include "speech/HistoryStore.h"

#include <QSet>

HistoryListModel::HistoryListModel(HistoryStore &store, QObject *parent)
    : QAbstractListModel(parent)
    , m_store(store)
    , m_rows(store.records())
{
    connect(&store, &HistoryStore::recordsChanged, this, &HistoryListModel::storeChanged);
}

int HistoryListModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant HistoryListModel::data(const QModelIndex &index, int role) const
{
    // Turns away invalid indexes, those of another model and rows out of range before at() is
    // reached.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TranscriptionRecord &record = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return record.id.toString(QUuid::WithoutBraces).toUpper();
    case DateRole:
        return record.date;
    case Qt::DisplayRole:
    case TextRole:
        return record.text;
    case StatusRole:
        return record.status;
    case ErrorMessageRole:
        return record.errorMessage.value_or(QString());
    case DurationRole:
        // An absent duration gives an invalid QVariant and so differs from a duration of zero;
        // absent strings are simply empty.
        return record.duration ? QVariant(*record.duration) : QVariant();
    case AudioFilePathRole:
        return record.audioFilePath.value_or(QString());
    default:
        return {};
    }
}

QHash<int, QByteArray> HistoryListModel::roleNames() const
{
    return {
        {IdRole, "recordId"},
        {DateRole, "date"},
        {TextRole, "text"},
        {StatusRole, "status"},
        {ErrorMessageRole, "errorMessage"},
        {DurationRole, "duration"},
        {AudioFilePathRole, "audioFilePath"},
    };
}

TranscriptionRecord HistoryListModel::record(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : TranscriptionRecord();
}

// True when the records both lists hold appear in the same order in each,
// so that the change is a set of removals, insertions and replacements.
bool HistoryListModel::keepsOrder(const QList<TranscriptionRecord> &next) const
{
    QSet<QUuid> before;
    for (const TranscriptionRecord &r : m_rows)
        before.insert(r.id);
    QList<QUuid> kept;
    for (const TranscriptionRecord &r : next)
        if (before.contains(r.id))
            kept.append(r.id);
    // Walks the old rows and ticks off the kept ids in their new order. From A B C to C A, the
    // walk finds C but no A after it, so k ends at 1 of 2 and the answer is false.
    qsizetype k = 0;
    for (const TranscriptionRecord &r : m_rows) {
        if (k < kept.size() && kept.at(k) == r.id)
            ++k;
    }
    // The second test rejects a kept id that occurs twice, since rows are matched by id.
    return k == kept.size() && QSet<QUuid>(kept.begin(), kept.end()).size() == kept.size();
}

void HistoryListModel::storeChanged()
{
    const QList<TranscriptionRecord> &next = m_store.records();
    const int countBefore = int(m_rows.size());
    if (!keepsOrder(next)) {
        beginResetModel();
        m_rows = next;
        endResetModel();
    } else {
        QSet<QUuid> remaining;
        for (const TranscriptionRecord &r : next)
            remaining.insert(r.id);
        // Goes from the end so that a removal does not shift the rows still to be checked.
        for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
            if (remaining.contains(m_rows.at(row).id))
                continue;
            int first = row;
            // Takes a whole run in one removal: with A x y B and x and y gone, rows 1 to 2 go
            // together and the loop continues at row 0.
            while (first > 0 && !remaining.contains(m_rows.at(first - 1).id))
                --first;
            beginRemoveRows({}, first, row);
            m_rows.remove(first, row - first + 1);
            endRemoveRows();
            row = first;
        }
        // The rows left now appear in next in the same order, so a differing id means a new
        // record. From A C to A B C, row 1 holds C, B is inserted there, and C matches at row 2.
        for (int row = 0; row < next.size(); ++row) {
            if (row < m_rows.size() && m_rows.at(row).id == next.at(row).id) {
                // An unchanged record sends no signal, which spares views the redraw.
                if (!(m_rows.at(row) == next.at(row))) {
                    m_rows[row] = next.at(row);
                    emit dataChanged(index(row), index(row));
                }
                continue;
            }
            beginInsertRows({}, row, row);
            m_rows.insert(row, next.at(row));
            endInsertRows();
        }
    }
    // Compares totals only, so one record removed and another added gives no countChanged.
    if (m_rows.size() != countBefore)
        emit countChanged();
}
