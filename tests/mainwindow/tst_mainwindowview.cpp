// The main window's views in every state of their pages (Qt Quick Test),
// with the account client talking to the reference service.
#include "AccountFixture.h"
#include "FakeUpdateReadiness.h"
#include "LibraryFixture.h"
#include "TestEnvironment.h"
#include "account/AuthManager.h"
#include "mainwindow/HistoryRetry.h"
#include "mainwindow/MainWindowViewModel.h"
#include "mainwindow/SidebarViewModel.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "shared/TimerSource.h"

#include <QQmlEngine>
#include <QtQuickTest>

// What the QML tests hold on to: the window's model over a signed-out or
// signed-in account, and an update service they can put into any state.
class Harness : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *model READ model NOTIFY reset)
    Q_PROPERTY(QObject *account READ account CONSTANT)
    Q_PROPERTY(QObject *update READ update CONSTANT)
    Q_PROPERTY(bool loggedIn READ loggedIn)
    Q_PROPERTY(QString deviceId READ deviceId)
public:
    Settings &settings() { return m_fixture.settings(); }

    Harness()
    {
        if (!m_fixture.start())
            qFatal("%s", qPrintable(m_fixture.errorString()));
        for (QObject *object : {static_cast<QObject *>(&m_fixture), static_cast<QObject *>(&m_update)})
            QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
        makeModel();
    }

    QObject *model() { return m_model; }

    // A signed-out client that has fetched nothing, and a window model over it.
    Q_INVOKABLE void restart()
    {
        m_model->deleteLater(); // the view of the last test goes at the same time
        m_fixture.resetClient();
        m_fixture.setReachable(true);
        m_update.set(false, {});
        makeModel();
        emit reset();
    }
    QObject *account() { return &m_fixture; }
    QObject *update() { return &m_update; }
    bool loggedIn() { return m_fixture.auth().isLoggedIn(); }
    QString deviceId() { return m_fixture.auth().deviceId(); }

    // A history of count records (every seventh failed), or an empty one.
    Q_INVOKABLE void loadHistory(int count)
    {
        m_library.resetHistory();
        m_library.loadHistory(LibraryFixture::manyRecords(count));
    }
    Q_INVOKABLE int historyCount() { return int(m_library.history().records().size()); }

    Q_INVOKABLE void setHotKey(const QString &type, int code, int modifiers)
    {
        m_fixture.settings().setValue(SettingsKeys::hotKeyType, type);
        m_fixture.settings().setValue(SettingsKeys::hotKeyCode, code);
        m_fixture.settings().setValue(SettingsKeys::hotKeyModifiers, modifiers);
    }

signals:
    void reset();

private:
    void makeModel()
    {
        auto *sidebar = new SidebarViewModel(m_update, m_fixture.settings(), QStringLiteral("9.8.7"), QStringLiteral(":/"));
        m_model = new MainWindowViewModel(m_fixture.auth(), TimerSource::system(), *sidebar, m_library.services(), m_retry, this);
        sidebar->setParent(m_model);
        QQmlEngine::setObjectOwnership(m_model, QQmlEngine::CppOwnership);
    }

    AccountFixture m_fixture;
    FakeUpdateReadiness m_update;
    LibraryFixture m_library {m_fixture.settings()};
    HistoryRetry m_retry {m_library.services(), m_fixture.auth(), m_fixture.proxy()};
    MainWindowViewModel *m_model = nullptr;
};

class Setup : public QObject
{
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        if (!m_harness)
            m_harness = std::make_unique<Harness>();
        m_harness->settings().registerDefaults({{SettingsKeys::hotKeyType, QStringLiteral("modifier")},
                                                {SettingsKeys::hotKeyCode, 54},
                                               {SettingsKeys::hotKeyModifiers, 0}});
        QQmlEngine::setObjectOwnership(m_harness.get(), QQmlEngine::CppOwnership);
        qmlRegisterSingletonInstance("Parlino.MainWindowTesting", 1, 0, "Harness", m_harness.get());
    }

private:
    // Outlives the engines; its end stops the service.
    std::unique_ptr<Harness> m_harness;
};

int main(int argc, char **argv)
{
    TestEnvironment environment;
    QTEST_SET_MAIN_SOURCE_PATH
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "tst_mainwindowview", PARLINO_QUICK_TEST_DIR, &setup);
}

#include "tst_mainwindowview.moc"
