/*
 * Presents the store's words as rows without copying them: data() reads the store directly, and
 * only the row count is cached. The store's change signal drives every update, and the cached
 * count tells whether rows changed in place or the model must reset.
 */
#include "speech/HotWordListModel.h"

#include "speech/HotWordStore.h"

HotWordListModel::HotWordListModel(HotWordStore &store, QObject *parent)
    : QAbstractListModel(parent)
    , m_store(store)
    , m_rows(int(store.hotWords().size()))
{
    connect(&store, &HotWordStore::hotWordsChanged, this, &HotWordListModel::storeChanged);
}

int HotWordListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

QVariant HotWordListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const HotWord &word = m_store.hotWords().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TextRole:
        return word.text;
    case WrongFormRole:
        return word.wrongForm.value_or(QString());
    case SourceRole:
        return HotWord::sourceRawValue(word.source);
    case CorrectionCountRole:
        return word.correctionCount;
    case CreatedAtRole:
        return word.createdAt;
    case LastTriggeredAtRole:
        return word.lastTriggeredAt;
    default:
        return {};
    }
}

QHash<int, QByteArray> HotWordListModel::roleNames() const
{
    return {
        {TextRole, "text"},
        {WrongFormRole, "wrongForm"},
        {SourceRole, "source"},
        {CorrectionCountRole, "correctionCount"},
        {CreatedAtRole, "createdAt"},
        {LastTriggeredAtRole, "lastTriggeredAt"},
    };
}

void HotWordListModel::storeChanged()
{
    const int rows = int(m_store.hotWords().size());
    // With a full library of 100 words, an addition evicts one and appends one, so the count stays
    // 100 while rows shift; hence the whole range is announced. An empty list has no valid index
    // to announce.
    if (rows == m_rows) {
        if (rows > 0)
            emit dataChanged(index(0), index(rows - 1));
        return;
    }
    // The cached count changes only inside the reset, so rowCount() keeps the old value until
    // views have been told.
    beginResetModel();
    m_rows = rows;
    endResetModel();
    emit countChanged();
}
