#pragma once

#include <QString>

#include <functional>
#include <memory>

class AppPresence;
class AskAIApps;
class FeedbackUploader;
class HistoryStore;
class KeyEventSource;
class UpdateManager;

// The long-lived services the settings page works with, owned by the
// composition root.
struct SettingsServices {
    HistoryStore &history;
    AskAIApps &askAI;
    FeedbackUploader &feedback;
    UpdateManager &update;
    // The desktop's key events, which the hot-key capture listens to; the
    // page starts the source when it is not running and never stops it, so
    // the hot keys' own source serves.
    std::shared_ptr<KeyEventSource> keys;
    // Switches the tray item and the taskbar entry at once; without it the
    // page only writes the settings, which apply at the next start.
    AppPresence *presence = nullptr;
    // Whether the running hot key of a prefix ("hotKey", "askAIHotKey") is
    // one the desktop would not let us grab; empty: never said.
    std::function<bool(const QString &prefix)> hotKeyGrabRefused = {};
};
