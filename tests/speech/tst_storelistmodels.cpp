/*
 * Checks that the hot-word and history list models follow their stores through fine-grained row
 * signals. Each test builds a store on a temporary settings file, puts a model on it, then changes
 * only the store and reads the result back through the model's roles. Signal spies count how each
 * change was announced, while a QAbstractItemModelTester checks the model's consistency as it
 * changes. The spies are never cleared, so their expected sizes are running totals.
 */
#include "speech/HistoryListModel.h"
#include "speech/HistoryStore.h"
#include "speech/HotWordListModel.h"
#include "speech/HotWordStore.h"
#include "shared/Settings.h"
#include "TestEnvironment.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

class TestStoreListModels : public QObject
{
    Q_OBJECT
private:
    // Looks the role number up by its name, as a QML delegate would address it. A name the model
    // lacks gives key 0, which is Qt::DisplayRole, so a misspelt name is not reported as such.
    static QVariant role(const QAbstractItemModel &model, int row, const QByteArray &name)
    {
        return model.data(model.index(row, 0), model.roleNames().key(name));
    }

private slots:
    void hotWordRowsFollowTheLibrary()
    {
        QTemporaryDir dir;
        Settings settings(dir.filePath(QStringLiteral("s.conf")));
        HotWordStore store(settings);
        HotWordListModel model(store);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy count(&model, &HotWordListModel::countChanged);
        QSignalSpy dataChanged(&model, &QAbstractItemModel::dataChanged);

        store.addWord(QStringLiteral("张三"));
        store.addLearnedPair(QStringLiteral("里四"), QStringLiteral("李四"));
        QCOMPARE(model.rowCount(), 2);
        // One countChanged for each of the two additions.
        QCOMPARE(count.size(), 2);
        QCOMPARE(role(model, 1, "text").toString(), QStringLiteral("李四"));
        QCOMPARE(role(model, 1, "wrongForm").toString(), QStringLiteral("里四"));
        QCOMPARE(role(model, 1, "source").toString(), QStringLiteral("learned"));
        QCOMPARE(role(model, 0, "wrongForm").toString(), QString());

        // An upgrade keeps the row count: rows change in place.
        store.addWord(QStringLiteral("李四"));
        // The total is still one, so the two additions before it emitted no dataChanged.
        QCOMPARE(dataChanged.size(), 1);
        QCOMPARE(role(model, 1, "source").toString(), QStringLiteral("manual"));
        // The correction came from the earlier addLearnedPair and survives the change of source to
        // manual.
        QCOMPARE(role(model, 1, "correctionCount").toInt(), 1);

        store.removeWord(0);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.property("count").toInt(), 1);
        store.clearAll();
        QCOMPARE(model.rowCount(), 0);
    }

    void historyRowsKeepTheirIdentity()
    {
        QTemporaryDir dir;
        Settings settings(dir.filePath(QStringLiteral("s.conf")));
        QDateTime now = QDateTime::currentDateTime();
        // The store's clock reads now by reference, so moving that variable ages the records
        // without waiting.
        HistoryStore store(settings, dir.filePath(QStringLiteral("support")), [&] { return now; });
        // Added before the model exists: the model has to pick up records already stored, and the
        // spies start from zero.
        store.addSuccess(QStringLiteral("oldest"));
        HistoryListModel model(store);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        now = now.addDays(1);
        store.addError(QStringLiteral("超时"), 1.5);
        QCOMPARE(inserted.size(), 1);
        // Argument 1 of rowsInserted is the first new row; 0 means the newest record goes on top.
        QCOMPARE(inserted.at(0).at(1).toInt(), 0);
        QCOMPARE(role(model, 0, "status").toString(), QStringLiteral("error"));
        QCOMPARE(role(model, 0, "errorMessage").toString(), QStringLiteral("超时"));
        QCOMPARE(role(model, 0, "duration").toDouble(), 1.5);
        // Row 1 is the record added without a duration, which reads as an invalid QVariant rather
        // than 0.
        QVERIFY(!role(model, 1, "duration").isValid());
        QCOMPARE(role(model, 0, "recordId").toString(), model.record(0).id.toString(QUuid::WithoutBraces).toUpper());

        // The copy keeps the record's id, so the update lands on the existing row instead of
        // adding one.
        TranscriptionRecord retried = model.record(0);
        retried.text = QStringLiteral("重新识别");
        retried.status = TranscriptionRecord::successStatus;
        retried.errorMessage.reset();
        store.updateRecord(retried);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(role(model, 0, "text").toString(), QStringLiteral("重新识别"));

        // A new record while the oldest ages out: one row in, one row out.
        now = now.addDays(6).addSecs(1);
        // The clock is now 7 days and 1 second past the first record, which expires, but only 6
        // days and 1 second past the retried one, which stays.
        store.addSuccess(QStringLiteral("newest"));
        QCOMPARE(inserted.size(), 2);
        QCOMPARE(removed.size(), 1);
        // Row 1 shows that the expired record leaves before the new one enters; the other way
        // round it would have been at row 2.
        QCOMPARE(removed.at(0).at(1).toInt(), 1);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(role(model, 0, "text").toString(), QStringLiteral("newest"));

        store.deleteRecord(model.record(1));
        QCOMPARE(model.rowCount(), 1);
        store.clearAll();
        QCOMPARE(model.rowCount(), 0);
        // Covers the whole test: even clearAll empties the model without a reset, which would make
        // views discard their state.
        QCOMPARE(reset.size(), 0);
    }
};

PARLINO_TEST_GUILESS_MAIN(TestStoreListModels)
#include "tst_storelistmodels.moc"
