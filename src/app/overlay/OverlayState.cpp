/*
 * Derives from a state's case its name, its visibility and its log line. The name comes from the
 * enum's meta-object, so it follows the enumerator's spelling.
 */
#include "app/overlay/OverlayState.h"

#include <QMetaEnum>

QString OverlayState::kindName(Kind kind)
{
    return QString::fromLatin1(QMetaEnum::fromType<Kind>().valueToKey(int(kind)));
}

bool OverlayState::showsPill() const
{
    return m_kind != Kind::hidden && m_kind != Kind::success && m_kind != Kind::copied;
}

QString OverlayState::description() const
{
    const QString name = kindName(m_kind);
    const auto quoted = [](const QString &s) -> QString { return QLatin1Char('"') + s + QLatin1Char('"'); };
    switch (m_kind) {
    case Kind::success:
    case Kind::copied:
    case Kind::noTarget:
    // size() counts UTF-16 units, so an emoji outside the basic plane adds 2.
    case Kind::notWhole:
        // Dictated text: the log gets its length only.
        return name + QStringLiteral("(长度=%1)").arg(m_text.size());
    case Kind::error:
    case Kind::deviceSwitched:
        return name + QLatin1Char('(') + quoted(m_text) + QLatin1Char(')');
    case Kind::hotWordSuggestion:
        // Without a wrong form the line ends in "wrong: none", unquoted, which sets it apart from
        // a quoted word "none".
        return name + QStringLiteral("(word: ") + quoted(m_text) + QStringLiteral(", wrong: ")
               + (m_wrong ? quoted(*m_wrong) : QStringLiteral("none")) + QLatin1Char(')');
    default:
        return name;
    }
}
