/*
 * Gives hot keys their display text and brings stored numbers into range. displayName() chooses
 * between the two name tables by the key's type, and readStored() returns a type, code and mask
 * that fit its parameters. The functions share no state but a constant table, so they can be
 * called in any order.
 */
#include "app/HotKeyNames.h"

#include <QHash>

#include <algorithm>

namespace HotKeyNames {

QString keyName(std::uint16_t code)
{
    // Built once, at the first call. The codes follow no alphabetical or numerical order (5 is 23,
    // 6 is 22), so a name can't be computed from its code.
    static const QHash<std::uint16_t, QString> names = {
        {0, QStringLiteral("A")},   {1, QStringLiteral("S")},   {2, QStringLiteral("D")},   {3, QStringLiteral("F")},
        {4, QStringLiteral("H")},   {5, QStringLiteral("G")},   {6, QStringLiteral("Z")},   {7, QStringLiteral("X")},
        {8, QStringLiteral("C")},   {9, QStringLiteral("V")},   {11, QStringLiteral("B")},  {12, QStringLiteral("Q")},
        {13, QStringLiteral("W")},  {14, QStringLiteral("E")},  {15, QStringLiteral("R")},  {16, QStringLiteral("Y")},
        {17, QStringLiteral("T")},  {18, QStringLiteral("1")},  {19, QStringLiteral("2")},  {20, QStringLiteral("3")},
        {21, QStringLiteral("4")},  {22, QStringLiteral("6")},  {23, QStringLiteral("5")},  {24, QStringLiteral("=")},
        {25, QStringLiteral("9")},  {26, QStringLiteral("7")},  {27, QStringLiteral("-")},  {28, QStringLiteral("8")},
        {29, QStringLiteral("0")},  {30, QStringLiteral("]")},  {31, QStringLiteral("O")},  {32, QStringLiteral("U")},
        {33, QStringLiteral("[")},  {34, QStringLiteral("I")},  {35, QStringLiteral("P")},  {36, QStringLiteral("↩")},
        {37, QStringLiteral("L")},  {38, QStringLiteral("J")},  {39, QStringLiteral("'")},  {40, QStringLiteral("K")},
        {41, QStringLiteral(";")},  {42, QStringLiteral("\\")}, {43, QStringLiteral(",")},  {44, QStringLiteral("/")},
        {45, QStringLiteral("N")},  {46, QStringLiteral("M")},  {47, QStringLiteral(".")},  {48, QStringLiteral("⇥")},
        {49, QStringLiteral("Space")}, {51, QStringLiteral("⌫")}, {53, QStringLiteral("ESC")},
        {96, QStringLiteral("F5")}, {97, QStringLiteral("F6")}, {98, QStringLiteral("F7")}, {99, QStringLiteral("F3")},
        {100, QStringLiteral("F8")}, {101, QStringLiteral("F9")}, {103, QStringLiteral("F11")},
        {105, QStringLiteral("F13")}, {107, QStringLiteral("F14")}, {109, QStringLiteral("F10")},
        {111, QStringLiteral("F12")}, {113, QStringLiteral("F15")}, {118, QStringLiteral("F4")},
        {120, QStringLiteral("F2")}, {122, QStringLiteral("F1")}, {123, QStringLiteral("←")},
        {124, QStringLiteral("→")}, {125, QStringLiteral("↓")}, {126, QStringLiteral("↑")},
    };
    const auto found = names.constFind(code);
    // Codes with no entry still get a distinct text: 10 reads "Key10".
    return found != names.cend() ? *found : QStringLiteral("Key") + QString::number(code);
}

QString modifierKeyName(std::uint16_t code)
{
    switch (code) {
    case 54: return QStringLiteral("右 ⌘");
    case 55: return QStringLiteral("左 ⌘");
    case 56: return QStringLiteral("左 ⇧");
    case 58: return QStringLiteral("左 ⌥");
    case 59: return QStringLiteral("左 ⌃");
    case 60: return QStringLiteral("右 ⇧");
    case 61: return QStringLiteral("右 ⌥");
    case 62: return QStringLiteral("右 ⌃");
    case 63: return QStringLiteral("Fn");
    // Unlike keyName(), the fallback has a space: 57 reads "Key 57".
    default: return QStringLiteral("Key ") + QString::number(code);
    }
}

QString displayName(const QString &type, std::uint16_t code, std::uint32_t modifiers)
{
    // An empty or unknown type also lands here, and the mask is then ignored.
    if (type != QLatin1String("combo"))
        return modifierKeyName(code);
    QString text;
    // The symbols come in a fixed order whatever the mask: 0x120000 with code 0 reads "⇧⌘A". Bits
    // not tested here add nothing.
    if (modifiers & 0x800000)
        text += QStringLiteral("Fn");
    if (modifiers & 0x40000)
        text += QStringLiteral("⌃");
    if (modifiers & 0x80000)
        text += QStringLiteral("⌥");
    if (modifiers & 0x20000)
        text += QStringLiteral("⇧");
    if (modifiers & 0x100000)
        text += QStringLiteral("⌘");
    return text + keyName(code);
}

StoredHotKey readStored(const QString &type, qint64 code, qint64 modifiers)
{
    StoredHotKey key;
    // Only an empty type is replaced; an unknown one is kept as it is, and displayName() treats it
    // as a modifier key.
    key.type = type.isEmpty() ? QStringLiteral("modifier") : type;
    // The range is tested on the 64-bit value, before the cast: 65536 cut to 16 bits would turn
    // into 0. Both 0 and negative codes give 54.
    key.code = code > 65535 ? 65535 : code < 1 ? 54 : std::uint16_t(code);
    // A mask too large for 32 bits is capped, not cut: 0x100000000 becomes 0xFFFFFFFF, where a
    // plain cast would give 0.
    key.modifiers = modifiers < 0 ? 0 : std::uint32_t(std::min<qint64>(modifiers, UINT32_MAX));
    return key;
}

} // namespace HotKeyNames
