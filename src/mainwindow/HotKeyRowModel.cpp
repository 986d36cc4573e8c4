/*
 * Connects a key capture to the stored settings of a single hot-key row. A captured key goes to
 * saveHotKey, which stores it and then posts the row's notification. The displayed name is read
 * back from the settings each time, so changes made elsewhere show as well.
 */
#include "mainwindow/HotKeyRowModel.h"

#include "shared/MainThread.h"
#include "shared/NotificationCenter.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"
#include "ui/HotKeys.h"

HotKeyRowModel::Row HotKeyRowModel::dictationRow()
{
    return {SettingsKeys::hotKeyPrefix, SettingsKeys::hotKeyType, SettingsKeys::hotKeyCode, SettingsKeys::hotKeyModifiers,
            Notifications::hotKeyConfigChanged, true};
}

HotKeyRowModel::Row HotKeyRowModel::askAIRow()
{
    return {SettingsKeys::askAIHotKeyPrefix, SettingsKeys::askAIHotKeyType, SettingsKeys::askAIHotKeyCode,
            SettingsKeys::askAIHotKeyModifiers, Notifications::askAIHotKeyConfigChanged, false};
}

HotKeyRowModel::HotKeyRowModel(Settings &settings, KeyEventSource &keys, HotKeyCapture::FocusCheck ourWindowFocused,
                               Row row, GrabCheck grabRefused, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_row(std::move(row))
    , m_grabRefused(std::move(grabRefused))
    , m_capture(keys, std::move(ourWindowFocused), [this](HotKeys::HotKeyKind type, quint16 code, quint64 modifiers) {
        // Runs during a capture, not here, so it judges each key against the settings as they are
        // at that moment.
        return HotKeys::refusal(m_settings, m_row.prefix, type, code, modifiers);
    })
{
    connect(&m_capture, &HotKeyCapture::capturingChanged, this, [this] {
        // Runs at both the start and the end of a capture, so a reason from one attempt never
        // lingers into the next.
        setRefusal({});
        emit isCapturingChanged();
    });
    connect(&m_capture, &HotKeyCapture::refused, this, &HotKeyRowModel::setRefusal);
    connect(&m_capture, &HotKeyCapture::captured, this, &HotKeyRowModel::saveHotKey);
    connect(&m_settings, &Settings::valueChanged, this, [this](const QString &key) {
        // A save touches up to three settings, so the name may be announced several times for one
        // key, also while only some of them are written; the row's notification announces it once
        // more after the save.
        if (key == m_row.typeKey || key == m_row.codeKey || key == m_row.modifiersKey)
            emit currentNameChanged();
    });
    // The hot key restarts on these (its observers came before the page's):
    // whether its key could be grabbed is known after them.
    for (const QString &restart : QStringList {m_row.notification, Notifications::askAIEnabledChanged})
        NotificationCenter::shared().observe(restart, this, [this](const QVariantMap &) { emit currentNameChanged(); });
}

QString HotKeyRowModel::currentName() const
{
    const HotKeys::StoredHotKey key = HotKeys::storedHotKey(m_settings, m_row.prefix);
    return HotKeys::displayName(key.kind, key.code, key.modifiers);
}

QString HotKeyRowModel::grabWarning() const
{
    // A row built without a grab check never warns.
    if (!m_grabRefused || !m_grabRefused(m_row.prefix))
        return {};
    return currentName() + QStringLiteral(" 已被其他程序占用，按下时那个程序也会响应；可换一个键。");
}

void HotKeyRowModel::startCapture()
{
    MainThread::expect(LogTags::settings, "HotKeyRowModel::startCapture");
    m_capture.start();
}

void HotKeyRowModel::stopCapture()
{
    MainThread::expect(LogTags::settings, "HotKeyRowModel::stopCapture");
    m_capture.stop();
}

void HotKeyRowModel::toggleCapture()
{
    MainThread::expect(LogTags::settings, "HotKeyRowModel::toggleCapture");
    if (m_capture.isCapturing())
        m_capture.stop();
    else
        m_capture.start();
}

void HotKeyRowModel::saveHotKey(HotKeys::HotKeyKind type, quint16 code, quint64 modifiers)
{
    MainThread::expect(LogTags::settings, "HotKeyRowModel::saveHotKey");
    // A key from the capture arrives with it already stopped, which makes this a no-op; it matters
    // when saveHotKey is called directly during a capture.
    m_capture.stop();
    const QString name = HotKeys::displayName(type, code, modifiers);
    // The combination is looked up by its display name, so the entries of dangerousCombos must be
    // spelled just as displayName writes them.
    if (m_row.warnsOfDanger && type == HotKeys::HotKeyKind::combo && HotKeys::dangerousCombos().contains(name)) {
        m_dangerComboName = name;
        m_showDangerWarning = true;
        emit dangerWarningChanged();
    }
    // Stored before the notification is posted, because whoever reloads the hot key on it must
    // find the new key in the settings.
    HotKeys::storeHotKey(m_settings, m_row.prefix, {type, code, modifiers});
    NotificationCenter::shared().post(m_row.notification);
}

void HotKeyRowModel::setRefusal(const QString &reason)
{
    // Without this check each start and end of a capture would emit refusalChanged even when there
    // was no reason to clear.
    if (reason == m_refusal)
        return;
    m_refusal = reason;
    emit refusalChanged();
}

void HotKeyRowModel::closeWarning()
{
    if (!m_showDangerWarning)
        return;
    // Only the flag is cleared; the name keeps its last value until another dangerous combination
    // replaces it.
    m_showDangerWarning = false;
    emit dangerWarningChanged();
}

void HotKeyRowModel::keepDangerousKey()
{
    MainThread::expect(LogTags::settings, "HotKeyRowModel::keepDangerousKey");
    closeWarning();
}

void HotKeyRowModel::chooseAgain()
{
    MainThread::expect(LogTags::settings, "HotKeyRowModel::chooseAgain");
    closeWarning();
    // The dangerous key is already saved and stays in force until another is captured; ending this
    // capture with Escape therefore keeps it.
    startCapture();
}
