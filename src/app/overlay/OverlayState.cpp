#include "app/overlay/OverlayState.h"

namespace {

// The case as the log names it.
QString overlayKindName(OverlayState::Kind kind)
{
    using Kind = OverlayState::Kind;
    switch (kind) {
    case Kind::hidden: return QStringLiteral("hidden");
    case Kind::recording: return QStringLiteral("recording");
    case Kind::processing: return QStringLiteral("processing");
    case Kind::aiProcessing: return QStringLiteral("aiProcessing");
    case Kind::success: return QStringLiteral("success");
    case Kind::copied: return QStringLiteral("copied");
    case Kind::noTarget: return QStringLiteral("noTarget");
    case Kind::error: return QStringLiteral("error");
    case Kind::cancelled: return QStringLiteral("cancelled");
    case Kind::noSpeech: return QStringLiteral("noSpeech");
    case Kind::deviceSwitched: return QStringLiteral("deviceSwitched");
    case Kind::hotWordSuggestion: return QStringLiteral("hotWordSuggestion");
    }
    return {}; // every case returns above; the compiler names a case left out
}

} // namespace

bool OverlayState::showsPill() const
{
    return m_kind != Kind::hidden && m_kind != Kind::success && m_kind != Kind::copied;
}

QString OverlayState::description() const
{
    const QString name = overlayKindName(m_kind);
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
