/*
 * Checks that the shared theme manager stays light: colour pairs resolve to their light variant,
 * the stored preference names round-trip, and a dark application palette is replaced by a light
 * one.
 */
#include "TestEnvironment.h"
#include "ui/ThemeManager.h"

#include <QGuiApplication>
#include <QPalette>
#include <QTest>

class TestThemeManager : public QObject
{
    Q_OBJECT
private slots:
    void adaptiveColourPicksTheVariantOfTheAppearance()
    {
        const AdaptiveColor c = adaptive({0.114, 0.114, 0.122}, {0.949, 0.949, 0.965});
        // The triples give no alpha, and the resolved colour must be fully opaque.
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
        // Matching is case-sensitive: "dark" parses, "Dark" yields no preference.
        QVERIFY(!themePreferenceFromRawValue(QStringLiteral("Dark")));
        QCOMPARE(ThemeManager::shared().preference(), ThemePreference::light);
    }

    void everyWindowGetsTheLightPalette()
    {
        // Start from values that fail both checks below: 0x20 grey has lightness 32, far under
        // 200, and the text is white, not black.
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
        dark.setColor(QPalette::WindowText, Qt::white);
        QGuiApplication::setPalette(dark);
        ThemeManager::shared().applyToAllWindows();
        // Polls with the event loop running, so the palette need not change within the call.
        QTRY_VERIFY(QGuiApplication::palette().color(QPalette::Window).lightness() > 200);
        QCOMPARE(QGuiApplication::palette().color(QPalette::WindowText), QColor(Qt::black));
    }
};

PARLINO_TEST_MAIN_IMPL(TestThemeManager, QGuiApplication)
#include "tst_thememanager.moc"
