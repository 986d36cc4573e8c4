#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The user's choice of look; the application currently always uses light.
enum class ThemePreference { system, light, dark };

QString rawValue(ThemePreference preference);
std::optional<ThemePreference> themePreferenceFromRawValue(const QString &raw);

// The look a window is drawn in.
enum class Appearance { light, dark };

// A colour with a variant for each appearance.
struct AdaptiveColor {
    QColor light;
    QColor dark;

    QColor resolved(Appearance appearance) const { return appearance == Appearance::dark ? dark : light; }
};

// Components are red, green, blue in 0...1; alpha is 1.
struct RGB {
    double red = 0, green = 0, blue = 0;
};
AdaptiveColor adaptive(RGB light, RGB dark);

class QJSEngine;
class QQmlEngine;

// The application's look. Every window uses the light appearance; palettes
// made with adaptive() therefore show their light variant. QML sees the one
// instance as the singleton ThemeManager of Parlino.Controls.
class ThemeManager : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static ThemeManager &shared();
    // QML's factory: every engine gets shared(), which stays the application's.
    static ThemeManager *create(QQmlEngine *, QJSEngine *);

    // Posted through NotificationCenter when the look changes.
    static inline const QString themeDidChange = QStringLiteral("ThemeManagerDidChange");

    ThemePreference preference() const { return ThemePreference::light; }
    Appearance appearance() const { return Appearance::light; }

    // Gives every window of the application the light appearance. Any thread.
    void applyToAllWindows();

    // adaptive(light, dark) resolved for the current appearance, for views.
    Q_INVOKABLE QColor adaptiveColor(const QColor &light, const QColor &dark) const;

    // A font for text over translucent or animated surfaces (the pill):
    // smoothed in grey, never with subpixel colour fringes.
    Q_INVOKABLE QFont greyscaleFont(const QString &family, int pixelSize, int weight) const;

private:
    // Private, so that QML makes none of its own but asks create().
    ThemeManager() = default;
};
