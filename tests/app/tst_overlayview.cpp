/*
 * Runs the QML tests of the overlay view and gives them a model they can steer. main hands a Setup
 * to Qt Quick Test, which passes it the QML engine before the test files load; there the
 * OverlayStates singleton is registered. QML code then names a state, the singleton turns the name
 * into a state object and sets it on the model. Presses travel the other way: the model's
 * callbacks raise the counters, which QML reads and resets between cases.
 */
#include "app/overlay/OverlayViewModel.h"
#include "TestEnvironment.h"

#include <QMetaEnum>
#include <QQmlEngine>
#include <QtQuickTest>

// Holds the model the QML tests show, lets them put it into any state and
// counts what its buttons call.
class OverlayStates : public QObject
{
    Q_OBJECT
    Q_PROPERTY(OverlayViewModel *model MEMBER m_model CONSTANT)
    Q_PROPERTY(int copies MEMBER copies NOTIFY countsChanged)
    Q_PROPERTY(int adds MEMBER adds NOTIFY countsChanged)
    Q_PROPERTY(int cancels MEMBER cancels NOTIFY countsChanged)
public:
    // kind: the case's name, as the view model gives it.
    Q_INVOKABLE void set(OverlayViewModel *model, const QString &kind, const QString &text, const QVariant &wrong)
    {
        using K = OverlayState::Kind;
        // Null or undefined from QML becomes a missing wrong form, which a suggestion treats as
        // different from one that is there.
        const std::optional<QString> w = wrong.isNull() ? std::nullopt : std::optional<QString>(wrong.toString());
        bool known = false;
        const int value = QMetaEnum::fromType<K>().keyToValue(kind.toLatin1().constData(), &known);
        // Stops the run on a misspelt name. Without this the value would match no case below and
        // the model would silently keep its former state.
        if (!known)
            qFatal("no overlay state is named %s", qPrintable(kind));
        switch (K(value)) {
        case K::hidden: model->setState(OverlayState::hidden()); break;
        case K::recording: model->setState(OverlayState::recording()); break;
        case K::processing: model->setState(OverlayState::processing()); break;
        case K::aiProcessing: model->setState(OverlayState::aiProcessing()); break;
        case K::success: model->setState(OverlayState::success(text)); break;
        case K::copied: model->setState(OverlayState::copied(text)); break;
        case K::noTarget: model->setState(OverlayState::noTarget(text)); break;
        case K::error: model->setState(OverlayState::error(text)); break;
        case K::cancelled: model->setState(OverlayState::cancelled()); break;
        case K::noSpeech: model->setState(OverlayState::noSpeech()); break;
        case K::deviceSwitched: model->setState(OverlayState::deviceSwitched(text)); break;
        case K::hotWordSuggestion: model->setState(OverlayState::hotWordSuggestion(text, w)); break;
        case K::notWhole: model->setState(OverlayState::notWhole(text)); break;
        }
    }
    Q_INVOKABLE void setLevels(OverlayViewModel *model, const QList<qreal> &levels)
    {
        // QML numbers arrive as doubles while the model holds floats, so the list is rebuilt with
        // each level narrowed.
        model->setAudioLevels(QList<float>(levels.cbegin(), levels.cend()));
    }
    Q_INVOKABLE void setSeconds(OverlayViewModel *model, int seconds) { model->setRecordingSeconds(seconds); }
    Q_INVOKABLE void setInset(OverlayViewModel *model, qreal inset) { model->setPillBottomInset(inset); }
    Q_INVOKABLE void setAskAI(OverlayViewModel *model, bool on) { model->setAskAIMode(on); }
    Q_INVOKABLE void resetCounts()
    {
        copies = adds = cancels = 0;
        emit countsChanged();
    }

    int copies = 0, adds = 0, cancels = 0;
    // The counters are declared above the model, so they hold zero before the callbacks that raise
    // them are made.
    OverlayViewModel *m_model = new OverlayViewModel({.noTargetCopy = [this] { ++copies; emit countsChanged(); },
                                                      .hotWordAdd = [this] { ++adds; emit countsChanged(); },
                                                      .hotWordCancel = [this] { ++cancels; emit countsChanged(); }},
                                                     this);

signals:
    void countsChanged();
};

// Qt Quick Test finds the slot by its name through the meta-object, so renaming it or changing its
// parameter would leave the singleton unregistered.
class Setup : public QObject
{
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // The engine calls the factory when QML first uses the singleton, and it owns the object
        // returned.
        qmlRegisterSingletonType<OverlayStates>("Parlino.OverlayTesting", 1, 0, "OverlayStates",
                                                [](QQmlEngine *, QJSEngine *) { return new OverlayStates; });
    }
};

int main(int argc, char **argv)
{
    // Made before the rest and destroyed last, so it stands for the whole run.
    TestEnvironment environment;
    QTEST_SET_MAIN_SOURCE_PATH
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "tst_overlayview", PARLINO_QUICK_TEST_DIR, &setup);
}

#include "tst_overlayview.moc"
