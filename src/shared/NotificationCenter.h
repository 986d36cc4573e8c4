#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// Application-wide notifications by plain string name. Observers always run on
// the main thread: a post from the main thread is delivered at once, a post
// from any other thread is queued to the main thread.
class NotificationCenter : public QObject
{
    Q_OBJECT
public:
    static NotificationCenter &shared();

    void post(const QString &name, const QVariantMap &userInfo = {});

    // Calls handler(userInfo) for every post of name while context lives.
    template<typename Handler>
    QMetaObject::Connection observe(const QString &name, const QObject *context, Handler handler)
    {
        return connect(this, &NotificationCenter::posted, context,
                       [name, handler = std::move(handler)](const QString &posted, const QVariantMap &info) {
                           if (posted == name)
                               handler(info);
                       });
    }

signals:
    void posted(const QString &name, const QVariantMap &userInfo);

private:
    using QObject::QObject;
};

// Every name posted or observed, declared once.
namespace Notifications {

// A login or a logout happened.
inline constexpr QLatin1StringView authStateChanged("AuthStateChanged");
// The overlay's hot-word suggestion was taken or dismissed ("word", "wrong").
inline constexpr QLatin1StringView addHotWordSuggestion("AddHotWordSuggestion");
inline constexpr QLatin1StringView cancelHotWordSuggestion("CancelHotWordSuggestion");
// A hot key was saved: the dictation one or the Ask AI one.
inline constexpr QLatin1StringView hotKeyConfigChanged("HotKeyConfigChanged");
inline constexpr QLatin1StringView askAIHotKeyConfigChanged("AskAIHotKeyConfigChanged");
inline constexpr QLatin1StringView askAIEnabledChanged("AskAIEnabledChanged");
// The hot keys stop and start again around a key being chosen.
inline constexpr QLatin1StringView hotKeyPauseRequested("HotKeyPauseRequested");
inline constexpr QLatin1StringView hotKeyResumeRequested("HotKeyResumeRequested");
inline constexpr QLatin1StringView onboardingReadyForRecording("OnboardingReadyForRecording");
// The service said a newer version is out.
inline constexpr QLatin1StringView updateAvailable("UpdateAvailable");

} // namespace Notifications
