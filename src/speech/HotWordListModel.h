#pragma once

#include <QAbstractListModel>

class HotWordStore;

// The hot-word library as a list for QML, one row per word in storage order.
// Rows are positions: a change that keeps the count updates rows in place.
class HotWordListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        TextRole = Qt::UserRole + 1,
        WrongFormRole,  // empty when the word has none
        SourceRole,     // "manual", "learned" or "confirmed"
        CorrectionCountRole,
        CreatedAtRole,
        LastTriggeredAtRole,
    };

    explicit HotWordListModel(HotWordStore &store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    void storeChanged();

    HotWordStore &m_store;
    int m_rows = 0;
};
