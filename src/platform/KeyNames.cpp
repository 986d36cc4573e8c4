/*
 * Translates XKB key names into the application's key codes, codes into the labels a user reads,
 * and sorts codes by use. The names, codes and labels come from one constant table. Each lookup
 * function builds its own hash on its first call and only reads it afterwards. The sorting by use
 * lists its keys by XKB name and gets their codes through the name lookup, so a code changed in
 * the table carries over to it.
 */
#include "platform/KeyNames.h"

#include "platform/Key.h"

#include <QHash>


namespace KeyNames {
namespace {

struct NamedKey {
    // Has to be unique among the rows, because the name hash keeps only the last code inserted for
    // a name. Several names may share one code, as COMP and MENU do.
    const char *xkbName;
    quint16 code;
    const char *label; // nullptr for an alias of a key named in an earlier row
};

// Adding the base keeps these codes apart from the small numbers written out in other rows: INS,
// keycode 118, becomes 4096 + 118 = 4214, while plain 118 is F4.
constexpr quint16 evdev(int keycode) { return quint16(unnamedKeyBase + keycode); }

// Every key with a name, in one table: the letter, digit and punctuation keys
// of the main block, then the function, editing, keypad and media keys as the
// desktop names them.
constexpr NamedKey keys[] = {
    {"AC01", 0, "A"}, {"AC02", 1, "S"}, {"AC03", 2, "D"}, {"AC04", 3, "F"}, {"AC06", 4, "H"}, {"AC05", 5, "G"},
    {"AB01", 6, "Z"}, {"AB02", 7, "X"}, {"AB03", 8, "C"}, {"AB04", 9, "V"}, {"AB05", 11, "B"}, {"AD01", 12, "Q"},
    {"AD02", 13, "W"}, {"AD03", 14, "E"}, {"AD04", 15, "R"}, {"AD06", 16, "Y"}, {"AD05", 17, "T"}, {"AE01", 18, "1"},
    {"AE02", 19, "2"}, {"AE03", 20, "3"}, {"AE04", 21, "4"}, {"AE06", 22, "6"}, {"AE05", 23, "5"}, {"AE12", 24, "="},
    {"AE09", 25, "9"}, {"AE07", 26, "7"}, {"AE11", 27, "-"}, {"AE08", 28, "8"}, {"AE10", 29, "0"}, {"AD12", 30, "]"},
    {"AD09", 31, "O"}, {"AD07", 32, "U"}, {"AD11", 33, "["}, {"AD08", 34, "I"}, {"AD10", 35, "P"},
    {"RTRN", 36, "Enter"}, {"AC09", 37, "L"}, {"AC07", 38, "J"}, {"AC11", 39, "'"}, {"AC08", 40, "K"},
    {"AC10", 41, ";"}, {"BKSL", 42, "\\"}, {"AB08", 43, ","}, {"AB10", 44, "/"}, {"AB06", 45, "N"},
    {"AB07", 46, "M"}, {"AB09", 47, "."}, {"TAB", 48, "Tab"}, {"SPCE", 49, "Space"}, {"TLDE", 50, "`"},
    {"BKSP", 51, "Backspace"}, {"ESC", keyCodeOf(Key::escape), "Esc"},
    {"RWIN", keyCodeOf(Key::rightSuper), "Super"}, {"LWIN", keyCodeOf(Key::leftSuper), "Super"},
    {"LFSH", keyCodeOf(Key::leftShift), "Shift"}, {"CAPS", keyCodeOf(Key::capsLock), "Caps Lock"},
    {"LALT", keyCodeOf(Key::leftAlt), "Alt"}, {"LCTL", keyCodeOf(Key::leftCtrl), "Ctrl"},
    {"RTSH", keyCodeOf(Key::rightShift), "Shift"}, {"RALT", keyCodeOf(Key::rightAlt), "Alt"},
    {"RCTL", keyCodeOf(Key::rightCtrl), "Ctrl"},
    {"FK01", 122, "F1"}, {"FK02", 120, "F2"}, {"FK03", 99, "F3"}, {"FK04", 118, "F4"}, {"FK05", 96, "F5"},
    {"FK06", 97, "F6"}, {"FK07", 98, "F7"}, {"FK08", 100, "F8"}, {"FK09", 101, "F9"}, {"FK10", 109, "F10"},
    {"FK11", 103, "F11"}, {"FK12", 111, "F12"}, {"FK13", 105, "F13"}, {"FK14", 107, "F14"}, {"FK15", 113, "F15"},
    {"LEFT", 123, "←"}, {"RGHT", 124, "→"}, {"DOWN", 125, "↓"}, {"UP", 126, "↑"},
    // Aliases some keymaps use for the Super keys.
    {"LMTA", keyCodeOf(Key::leftSuper), nullptr}, {"RMTA", keyCodeOf(Key::rightSuper), nullptr},
    // Keys the numbering leaves out: their codes are those of an evdev X server.
    {"FK16", evdev(194), "F16"}, {"FK17", evdev(195), "F17"}, {"FK18", evdev(196), "F18"},
    {"FK19", evdev(197), "F19"}, {"FK20", evdev(198), "F20"}, {"FK21", evdev(199), "F21"},
    {"FK22", evdev(200), "F22"}, {"FK23", evdev(201), "F23"}, {"FK24", evdev(202), "F24"},
    {"LSGT", evdev(94), "<"}, {"COMP", evdev(135), "Menu"}, {"MENU", evdev(135), nullptr},
    {"PRSC", evdev(107), "Print"}, {"SCLK", evdev(78), "Scroll Lock"}, {"PAUS", evdev(127), "Pause"},
    {"INS", evdev(118), "Insert"}, {"HOME", evdev(110), "Home"}, {"PGUP", evdev(112), "Page Up"},
    {"DELE", evdev(119), "Delete"}, {"END", evdev(115), "End"}, {"PGDN", evdev(117), "Page Down"},
    {"NMLK", evdev(77), "Num Lock"}, {"KPDV", evdev(106), "KP Divide"}, {"KPMU", evdev(63), "KP Multiply"},
    {"KPSU", evdev(82), "KP Subtract"}, {"KPAD", evdev(86), "KP Add"}, {"KPEN", evdev(104), "KP Enter"},
    {"KPDL", evdev(91), "KP Decimal"}, {"KPEQ", evdev(125), "KP Equal"}, {"KP0", evdev(90), "KP 0"},
    {"KP1", evdev(87), "KP 1"}, {"KP2", evdev(88), "KP 2"}, {"KP3", evdev(89), "KP 3"}, {"KP4", evdev(83), "KP 4"},
    {"KP5", evdev(84), "KP 5"}, {"KP6", evdev(85), "KP 6"}, {"KP7", evdev(79), "KP 7"}, {"KP8", evdev(80), "KP 8"},
    {"KP9", evdev(81), "KP 9"}, {"MUTE", evdev(121), "Mute"}, {"VOL-", evdev(122), "Volume Down"},
    {"VOL+", evdev(123), "Volume Up"}, {"I171", evdev(171), "Next"}, {"I172", evdev(172), "Play"},
    {"I173", evdev(173), "Previous"}, {"I174", evdev(174), "Stop"},
};

// The last code of the main block's typing keys (Backspace).
constexpr quint16 lastMainBlockCode = 51;

// Keys outside the main block that type or move through text, and the lock keys.
constexpr const char *typingKeys[] = {
    "LEFT", "RGHT", "DOWN", "UP", "LSGT", "HOME", "PGUP", "DELE", "END", "PGDN",
    "KPDV", "KPMU", "KPSU", "KPAD", "KPEN", "KPDL", "KPEQ", "KP0", "KP1", "KP2",
    "KP3", "KP4", "KP5", "KP6", "KP7", "KP8", "KP9",
};
// Each name here and in typingKeys needs a row in keys, since use() dereferences the lookup result
// unchecked. A name in both lists would count as a lock key, the later insert replacing the
// earlier.
constexpr const char *lockKeys[] = {"CAPS", "NMLK", "SCLK"};

} // namespace

// An unknown name gives an empty optional, not a number, because 0 is a real code, that of AC01.
// The match is exact in case and length, so a short name padded with NUL bytes to XKB's four has
// to be trimmed first: UP plus two NULs finds nothing.
std::optional<quint16> codeForXkbName(const QByteArray &name)
{
    // A local static is initialised once even when several threads arrive together.
    static const QHash<QByteArray, quint16> codes = [] {
        QHash<QByteArray, quint16> table;
        for (const NamedKey &key : keys)
            table.insert(QByteArray(key.xkbName), key.code);
        return table;
    }();
    const auto it = codes.constFind(name);
    if (it == codes.constEnd())
        return std::nullopt;
    return *it;
}

KeyUse use(quint16 code)
{
    static const QHash<quint16, KeyUse> uses = [] {
        QHash<quint16, KeyUse> table;
        for (const char *name : typingKeys)
            table.insert(*codeForXkbName(QByteArray(name)), KeyUse::typing);
        for (const char *name : lockKeys)
            table.insert(*codeForXkbName(QByteArray(name)), KeyUse::lock);
        return table;
    }();
    // Codes 0 to 51 are settled here without the hash, so a lock key numbered in that range would
    // read as typing. Above it the hash decides: LEFT, 123, is typing, while F1, 122, has no entry
    // and falls to other.
    if (code <= lastMainBlockCode)
        return KeyUse::typing;
    return uses.value(code, KeyUse::other);
}

QString label(quint16 code)
{
    static const QHash<quint16, QString> labels = [] {
        QHash<quint16, QString> table;
        // Skipping alias rows keeps the label of the earlier row: a null label inserted for MENU
        // would replace the "Menu" that COMP gave the same code, 4096 + 135 = 4231.
        for (const NamedKey &key : keys)
            if (key.label)
                table.insert(key.code, QString::fromUtf8(key.label));
        return table;
    }();
    return labels.value(code);
}

} // namespace KeyNames
