/*
 * Converts hot keys between stored settings, a kind, code and modifiers triple, and display text,
 * and decides which keys are allowed. storedHotKey() normalises what the settings hold, so that
 * the comparisons between the two hot keys work on valid values. Naming starts at displayName(),
 * which takes modifier words from one table and leaves other keys to keyName(). No hot key is
 * cached, so a check against the other one reads the settings again.
 */
#include "ui/HotKeys.h"

#include "platform/KeyNames.h"
#include "platform/KeySymName.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"

#include <algorithm>
#include <array>

namespace HotKeys {
namespace {

struct ModifierWord {
    quint64 flag;
    const char *word;
};

// The modifiers of hot keys as the user reads them, in the order a
// combination shows them.
constexpr std::array<ModifierWord, 5> modifierWords {{
    {ModifierFlag::fn, "Fn"},
    {ModifierFlag::ctrl, "Ctrl"},
    {ModifierFlag::alt, "Alt"},
    {ModifierFlag::shift, "Shift"},
    {ModifierFlag::super, "Super"},
}};

} // namespace

HotKeyKind hotKeyKind(const QString &storedType)
{
    if (storedType == QLatin1String("combo"))
        return HotKeyKind::combo;
    if (storedType == QLatin1String("none"))
        return HotKeyKind::none;
    return HotKeyKind::modifier;
}

QString storedType(HotKeyKind kind)
{
    switch (kind) {
    case HotKeyKind::combo: return QStringLiteral("combo");
    case HotKeyKind::none: return QStringLiteral("none");
    case HotKeyKind::modifier: break;
    }
    return QStringLiteral("modifier");
}

StoredHotKey storedHotKey(const Settings &settings, const QString &prefix)
{
    StoredHotKey key;
    key.kind = hotKeyKind(settings.stringValue(prefix + QStringLiteral("Type")));
    // Returns before the code is read, or a cleared key would pick up the default key below.
    if (key.kind == HotKeyKind::none)
        return {HotKeyKind::none, 0, 0};
    // Clamped before the narrowing cast, which would wrap: 65536 would turn into 0, but here gives
    // 65535, and -5 gives 0.
    key.code = quint16(std::clamp<qint64>(settings.value(prefix + QStringLiteral("Code")).toLongLong(), 0, 65535));
    // 0 is no modifier key (an absent code reads as 0), but in a combination it is the A key.
    if (key.code == 0 && key.kind != HotKeyKind::combo)
        key.code = keyCodeOf(prefix == SettingsKeys::askAIHotKeyPrefix ? Key::rightAlt : Key::rightSuper);
    // A negative mask is no mask at all.
    const qint64 modifiers = settings.value(prefix + QStringLiteral("Modifiers")).toLongLong();
    key.modifiers = modifiers < 0 ? 0 : quint64(modifiers);
    return key;
}

void storeHotKey(Settings &settings, const QString &prefix, const StoredHotKey &key)
{
    settings.setValue(prefix + QStringLiteral("Type"), storedType(key.kind));
    settings.setValue(prefix + QStringLiteral("Code"), int(key.code));
    // Written as the signed type that storedHotKey() reads; a mask with its top bit set would come
    // back negative and so as 0.
    settings.setValue(prefix + QStringLiteral("Modifiers"), qint64(key.modifiers));
}

bool sameKey(const StoredHotKey &a, const StoredHotKey &b)
{
    if (a.kind == HotKeyKind::none || a.kind != b.kind || a.code != b.code)
        return false;
    // A modifier key is fully described by its code, so its mask is ignored. Combinations compare
    // only the bits in comboMask; other flags make no difference.
    return a.kind == HotKeyKind::modifier
           || (a.modifiers & ModifierFlag::comboMask) == (b.modifiers & ModifierFlag::comboMask);
}

QString separateSharedKey(Settings &settings)
{
    // Two modifier keys whose codes both read as 0 do not collide, since each prefix has its own
    // default. Once the Ask AI key is cleared, a second call finds nothing shared and returns an
    // empty name.
    const StoredHotKey dictation = storedHotKey(settings, SettingsKeys::hotKeyPrefix);
    if (!sameKey(dictation, storedHotKey(settings, SettingsKeys::askAIHotKeyPrefix)))
        return {};
    storeHotKey(settings, SettingsKeys::askAIHotKeyPrefix, {HotKeyKind::none, 0, 0});
    return displayName(dictation.kind, dictation.code, dictation.modifiers);
}

std::optional<quint64> modifierFlag(quint16 code)
{
    // Caps Lock is a modifier key, but its flag is in no combination and it is no hot key.
    const std::optional<ModifierKey> key = modifierKey(code);
    if (!key || !(key->flag & ModifierFlag::comboMask))
        return std::nullopt;
    return key->flag;
}

QString modifierKeyWord(quint16 code)
{
    const std::optional<quint64> flag = modifierFlag(code);
    for (const ModifierWord &modifier : modifierWords)
        if (flag == modifier.flag)
            return QString::fromLatin1(modifier.word);
    return {};
}

KeySide modifierKeySide(quint16 code)
{
    const std::optional<ModifierKey> key = modifierKey(code);
    return key ? key->side : KeySide::none;
}

QString modifierKeyName(quint16 code)
{
    const QString word = modifierKeyWord(code);
    if (word.isEmpty())
        return keyName(code);
    switch (modifierKeySide(code)) {
    case KeySide::left: return QStringLiteral("左 ") + word;
    case KeySide::right: return QStringLiteral("右 ") + word;
    case KeySide::none: break;
    }
    return word;
}

QString keyName(quint16 code)
{
    if (const QString name = KeyNames::label(code); !name.isEmpty())
        return name;
    if (const QString name = keySymName(code); !name.isEmpty())
        return name;
    return QStringLiteral("Key ") + QString::number(code);
}

QString displayName(HotKeyKind type, quint16 code, quint64 modifiers)
{
    if (type == HotKeyKind::none)
        return QStringLiteral("未设置");
    if (type != HotKeyKind::combo)
        return modifierKeyName(code);
    // The flags for Shift and Ctrl with the D key give "Ctrl+Shift+D", in table order; without
    // flags the key's name stands alone.
    QStringList keys = comboModifierNames(modifiers);
    keys.append(keyName(code));
    return keys.join(u'+');
}

QStringList comboModifierNames(quint64 modifiers)
{
    QStringList names;
    for (const ModifierWord &modifier : modifierWords)
        if (modifiers & modifier.flag)
            names.append(QString::fromLatin1(modifier.word));
    return names;
}

const QSet<QString> &dangerousCombos()
{
    // The shortcuts every application and this desktop answer to.
    static const QSet<QString> combos {
        QStringLiteral("Ctrl+C"), QStringLiteral("Ctrl+V"), QStringLiteral("Ctrl+X"), QStringLiteral("Ctrl+Z"),
        QStringLiteral("Ctrl+A"), QStringLiteral("Ctrl+S"), QStringLiteral("Ctrl+Q"), QStringLiteral("Ctrl+W"),
        QStringLiteral("Ctrl+T"), QStringLiteral("Ctrl+N"), QStringLiteral("Super+Space"), QStringLiteral("Alt+Tab"),
    };
    // The entries are whole names with the modifier words and the '+' of displayName(), so
    // changing its wording means changing them too. "Ctrl+Shift+C" does not match "Ctrl+C".
    return combos;
}

QString refusal(HotKeyKind type, quint16 code, quint64 modifiers)
{
    const QString name = displayName(type, code, modifiers);
    // Tested before the kind and without regard to modifiers, so Ctrl with Esc is refused as well.
    if (code == keyCodeOf(Key::escape))
        return QStringLiteral("Esc 用于取消录音，不能作为快捷键。");
    // A modifier hot key needs a flag within comboMask, which Caps Lock lacks; other kinds are
    // judged by what the key itself does.
    if (type == HotKeyKind::modifier ? !modifierFlag(code) : KeyNames::use(code) == KeyNames::KeyUse::lock)
        return name + QStringLiteral(" 是锁定键，不能作为快捷键。");
    // Only bits in comboMask count as held modifiers: a typing key with none of them is refused,
    // and the same key with Ctrl passes.
    if (type == HotKeyKind::combo && (modifiers & ModifierFlag::comboMask) == 0
        && KeyNames::use(code) == KeyNames::KeyUse::typing)
        return name + QStringLiteral(" 单独按下会输入文字，请配合 Ctrl、Alt、Shift 或 Super 使用，或换一个键。");
    return {};
}

QString refusal(const Settings &settings, const QString &prefix, HotKeyKind type, quint16 code, quint64 modifiers)
{
    if (QString reason = refusal(type, code, modifiers); !reason.isEmpty())
        return reason;
    const bool askAI = prefix == SettingsKeys::askAIHotKeyPrefix;
    // Any prefix but the Ask AI one is checked against the Ask AI key. If the other hot key is
    // cleared, sameKey() is false and there is no conflict.
    const StoredHotKey other = storedHotKey(settings, askAI ? SettingsKeys::hotKeyPrefix : SettingsKeys::askAIHotKeyPrefix);
    if (!sameKey(other, {type, code, modifiers}))
        return {};
    return displayName(type, code, modifiers)
           + (askAI ? QStringLiteral(" 已是录音的快捷键，两个快捷键不能相同，请换一个键。")
                    : QStringLiteral(" 已是问 AI 的快捷键，两个快捷键不能相同，请换一个键。"));
}

} // namespace HotKeys
