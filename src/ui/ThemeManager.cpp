/*
 * Supplies the stored names of theme preferences, light and dark colour pairs, fonts, and one
 * process-wide ThemeManager. C++ reaches that object through shared() and QML through create(). It
 * is moved to the application's thread when first made, so the palette change it queues runs there
 * whichever thread asks.
 */
#include "ui/ThemeManager.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>

QString rawValue(ThemePreference preference)
{
    switch (preference) {
    case ThemePreference::system:
        return QStringLiteral("system");
    case ThemePreference::light:
        return QStringLiteral("light");
    case ThemePreference::dark:
        return QStringLiteral("dark");
    }
    return {};
}

std::optional<ThemePreference> themePreferenceFromRawValue(const QString &raw)
{
    // Searching through rawValue() keeps both directions in step. The match is case-sensitive, so
    // "Dark" gives nullopt, and a new preference must join this list to be readable.
    for (ThemePreference p : {ThemePreference::system, ThemePreference::light, ThemePreference::dark}) {
        if (rawValue(p) == raw)
            return p;
    }
    return std::nullopt;
}

AdaptiveColor adaptive(RGB light, RGB dark)
{
    return {QColor::fromRgbF(float(light.red), float(light.green), float(light.blue), 1.0f),
            QColor::fromRgbF(float(dark.red), float(dark.green), float(dark.blue), 1.0f)};
}

ThemeManager &ThemeManager::shared()
{
    static ThemeManager *instance = [] {
        auto *manager = new ThemeManager;
        // The first caller may be on another thread, and only an object's current thread may move
        // it away, so this happens right at creation.
        if (QCoreApplication *app = QCoreApplication::instance())
            manager->moveToThread(app->thread());
        return manager;
    }();
    return *instance;
}

ThemeManager *ThemeManager::create(QQmlEngine *, QJSEngine *)
{
    ThemeManager *manager = &shared();
    // An engine would otherwise delete the singleton it was handed when it goes.
    QQmlEngine::setObjectOwnership(manager, QQmlEngine::CppOwnership);
    return manager;
}

void ThemeManager::applyToAllWindows()
{
    // A desktop theme may hand Qt a dark palette; the windows are drawn for
    // the light one.
    QMetaObject::invokeMethod(this, [] {
        // The constructor takes the button colour, then the window colour, and derives the other
        // roles; those set below replace derived ones.
        QPalette light(QColor(0xef, 0xef, 0xef), QColor(0xf7, 0xf7, 0xf7));
        light.setColor(QPalette::WindowText, Qt::black);
        light.setColor(QPalette::Text, Qt::black);
        light.setColor(QPalette::ButtonText, Qt::black);
        light.setColor(QPalette::Base, Qt::white);
        QGuiApplication::setPalette(light);
    }, Qt::QueuedConnection);
}

QColor ThemeManager::adaptiveColor(const QColor &light, const QColor &dark) const
{
    return AdaptiveColor{light, dark}.resolved(appearance());
}

QFont ThemeManager::greyscaleFont(const QString &family, int pixelSize, int weight) const
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    // Text stays antialiased, but without the coloured edges of subpixel rendering.
    font.setStyleStrategy(QFont::NoSubpixelAntialias);
    return font;
}
