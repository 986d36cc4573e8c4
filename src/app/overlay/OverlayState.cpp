#include "app/overlay/OverlayState.h"

#include <array>

bool OverlayState::showsPill() const
{
    return m_kind != Kind::hidden && m_kind != Kind::success && m_kind != Kind::copied;
}

QString OverlayState::description() const
{
    static const std::array<const char *, 12> names = {
        "hidden",  "recording", "processing", "aiProcessing", "success",        "copied",
        "noTarget", "error",    "cancelled",  "noSpeech",     "deviceSwitched", "hotWordSuggestion",
    };
    const QString name = QString::fromLatin1(names.at(ordinal()));
    const auto quoted = [](const QString &s) -> QString { return QLatin1Char('"') + s + QLatin1Char('"'); };
    switch (m_kind) {
    case Kind::success:
    case Kind::copied:
    case Kind::noTarget:
        // Dictated text: the log gets its length only.
        return name + QStringLiteral("(长度=%1)").arg(m_text.size());
    case Kind::error:
    case Kind::deviceSwitched:
        return name + QLatin1Char('(') + quoted(m_text) + QLatin1Char(')');
    case Kind::hotWordSuggestion:
        return name + QStringLiteral("(word: ") + quoted(m_text) + QStringLiteral(", wrong: ")
               + (m_wrong ? quoted(*m_wrong) : QStringLiteral("none")) + QLatin1Char(')');
    default:
        return name;
    }
}
