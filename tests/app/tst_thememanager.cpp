#include "TestEnvironment.h"
#include "ui/ThemeManager.h"

#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <memory>

class TestThemeManager : public QObject
{
    Q_OBJECT
private slots:
    void adaptiveColourPicksTheVariantOfTheAppearance()
    {
        const AdaptiveColor c = adaptive({0.114, 0.114, 0.122}, {0.949, 0.949, 0.965});
        QCOMPARE(c.resolved(Appearance::light), QColor::fromRgbF(0.114f, 0.114f, 0.122f, 1.0f));
        QCOMPARE(c.resolved(Appearance::dark), QColor::fromRgbF(0.949f, 0.949f, 0.965f, 1.0f));
        QCOMPARE(ThemeManager::shared().appearance(), Appearance::light);
        QCOMPARE(ThemeManager::shared().adaptiveColor(Qt::white, Qt::black), QColor(Qt::white));
    }

    void preferenceRawValues()
    {
        for (ThemePreference p : {ThemePreference::system, ThemePreference::light, ThemePreference::dark})
            QCOMPARE(themePreferenceFromRawValue(rawValue(p)), p);
        QCOMPARE(rawValue(ThemePreference::dark), QStringLiteral("dark"));
        QVERIFY(!themePreferenceFromRawValue(QStringLiteral("Dark")));
        QCOMPARE(ThemeManager::shared().preference(), ThemePreference::light);
    }

    void everyWindowGetsTheLightPalette()
    {
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
        dark.setColor(QPalette::WindowText, Qt::white);
        QGuiApplication::setPalette(dark);
        ThemeManager::shared().applyToAllWindows();
        QTRY_VERIFY(QGuiApplication::palette().color(QPalette::Window).lightness() > 200);
        QCOMPARE(QGuiApplication::palette().color(QPalette::WindowText), QColor(Qt::black));
    }

    // Every window's engine sees the application's one instance, and leaves
    // it alive when the window goes.
    void qmlSeesTheApplicationsInstance()
    {
        const QPointer<ThemeManager> manager = &ThemeManager::shared();
        for (int window = 0; window < 2; ++window) {
            QQmlEngine engine;
            engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
            QQmlComponent component(&engine);
            component.setData("import QtQuick\nimport Parlino.Controls\nItem { property QtObject manager: ThemeManager }",
                              QUrl());
            const std::unique_ptr<QObject> view(component.create());
            QVERIFY2(view, qPrintable(component.errorString()));
            QCOMPARE(view->property("manager").value<QObject *>(), manager.data());
        }
        QVERIFY(manager);
    }
};

PARLINO_TEST_MAIN_IMPL(TestThemeManager, QGuiApplication)
#include "tst_thememanager.moc"
