/*
 * Holds the values the pill's QML reads and turns them into display form. Each setter first checks
 * that it runs on the main thread, then stores the value and emits the signal its properties are
 * bound to. Text is cut by user-visible characters on reading, so m_state keeps the full payload.
 */
#include "app/overlay/OverlayViewModel.h"
#include "app/Dictation.h"
#include "shared/MainThread.h"

#include <QTextBoundaryFinder>

namespace {

// Where the pill cuts the texts of its states.
constexpr int errorTextLimit = 26;
constexpr int noTargetTextLimit = 20;
constexpr int suggestionTextLimit = 24;

// Counts grapheme clusters, not UTF-16 units: an "e" followed by a combining accent is one. Empty
// text gives 0.
int characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace

// The levels start as levelCount zeros, so the first pushAudioLevel() can shift them at once.
OverlayViewModel::OverlayViewModel(Buttons buttons, QObject *parent)
    : QObject(parent), m_buttons(std::move(buttons)), m_aiProcessingLabel(aiProcessingLabels().first()), m_audioLevels(levelCount, 0.0f)
{
}

const QStringList &OverlayViewModel::aiProcessingLabels()
{
    // Built on the first call and kept, so the returned reference stays valid. The list must not
    // become empty: the constructor takes its first entry.
    static const QStringList labels = {
        QStringLiteral("舔毛ing..."),   QStringLiteral("摸鱼ing..."),   QStringLiteral("吃冻干ing..."),
        QStringLiteral("踩奶ing..."),   QStringLiteral("埋屎ing…"),     QStringLiteral("舔爪ing…"),
        QStringLiteral("看鸟ing…"),     QStringLiteral("舔碗ing..."),   QStringLiteral("飞机耳ing…"),
        QStringLiteral("哈气ing..."),   QStringLiteral("抓沙发ing..."), QStringLiteral("呼噜噜ing..."),
        QStringLiteral("梳毛ing..."),
    };
    return labels;
}

QString OverlayViewModel::shortened(const QString &text, int limit)
{
    if (characterCount(text) <= limit)
        return text;
    // The text has more than limit characters here, so the finder cannot run out and return -1 in
    // the loop. With a limit of 20, a text of 21 characters becomes its first 20 and the "…",
    // while one of exactly 20 was returned whole above.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int end = 0;
    for (int i = 0; i < limit; ++i)
        end = int(finder.toNextBoundary());
    return text.left(end) + QStringLiteral("…");
}

void OverlayViewModel::setState(const OverlayState &state)
{
    MainThread::expect(LogTags::overlay, "OverlayViewModel::setState");
    // Compared before m_state is overwritten, and counted before the signal, so that a view
    // reading contentKey on stateChanged gets the new key. An equal state still emits but keeps
    // its key.
    if (!(state == m_state))
        ++m_contentKey;
    m_state = state;
    emit stateChanged();
}

QString OverlayViewModel::displayText() const
{
    switch (m_state.kind()) {
    case OverlayState::Kind::error:
        return shortened(m_state.text(), errorTextLimit);
    case OverlayState::Kind::noTarget:
    case OverlayState::Kind::notWhole:
        return shortened(m_state.text(), noTargetTextLimit);
    case OverlayState::Kind::hotWordSuggestion: {
        const std::optional<QString> &wrong = m_state.wrong();
        // The limit applies to the joined text: a wrong form of 10 characters and the arrow leave
        // 13 of the 24 for the suggested word. A missing or empty wrong form shows the word alone.
        const QString text = wrong && !wrong->isEmpty() ? *wrong + QStringLiteral("→") + m_state.text()
                                                        : m_state.text();
        return shortened(text, suggestionTextLimit);
    }
    default:
        return m_state.text();
    }
}

void OverlayViewModel::setAiProcessingLabel(const QString &label)
{
    MainThread::expect(LogTags::overlay, "OverlayViewModel::setAiProcessingLabel");
    m_aiProcessingLabel = label;
    emit aiProcessingLabelChanged();
}

void OverlayViewModel::setAskAIMode(bool on)
{
    MainThread::expect(LogTags::overlay, "OverlayViewModel::setAskAIMode");
    m_isAskAIMode = on;
    emit isAskAIModeChanged();
}

void OverlayViewModel::setAudioLevels(const QList<float> &levels)
{
    MainThread::expect(LogTags::overlay, "OverlayViewModel::setAudioLevels");
    m_audioLevels = levels;
    emit audioLevelsChanged();
}

QList<qreal> OverlayViewModel::audioLevelsForView() const
{
    // The property's type is a list of qreal, so each float is converted into a new list.
    return QList<qreal>(m_audioLevels.cbegin(), m_audioLevels.cend());
}

void OverlayViewModel::resetLevels()
{
    MainThread::expect(LogTags::overlay, "OverlayViewModel::resetLevels");
    setAudioLevels(QList<float>(levelCount, 0.0f));
}

void OverlayViewModel::pushAudioLevel(float level)
{
    MainThread::expect(LogTags::overlay, "OverlayViewModel::pushAudioLevel");
    // setAudioLevels() takes a list of any length. After one of another length the window starts
    // over from zeros, and this level is dropped.
    if (m_audioLevels.size() != levelCount) {
        resetLevels();
        return;
    }
    // Shifts a copy and stores it through the setter, so the view is notified once, with the full
    // window.
    QList<float> levels = m_audioLevels;
    levels.removeFirst();
    levels.append(level);
    setAudioLevels(levels);
}

void OverlayViewModel::setRecordingSeconds(int seconds)
{
    MainThread::expect(LogTags::overlay, "OverlayViewModel::setRecordingSeconds");
    m_recordingSeconds = seconds;
    emit recordingSecondsChanged();
}

int OverlayViewModel::maxDuration() const
{
    return int(std::chrono::duration_cast<std::chrono::seconds>(Dictation::maxRecordingDuration).count());
}

QString OverlayViewModel::elapsedText() const
{
    // Seconds are padded to two digits and minutes are not: 65 gives "1:05". There is no hours
    // part, so 3600 gives "60:00".
    return QStringLiteral("%1:%2").arg(m_recordingSeconds / 60).arg(m_recordingSeconds % 60, 2, 10, QLatin1Char('0'));
}

void OverlayViewModel::setPillBottomInset(qreal inset)
{
    MainThread::expect(LogTags::overlay, "OverlayViewModel::setPillBottomInset");
    m_pillBottomInset = inset;
    emit pillBottomInsetChanged();
}

void OverlayViewModel::setPillWidth(qreal width)
{
    MainThread::expect(LogTags::overlay, "OverlayViewModel::setPillWidth");
    m_pillWidth = width;
    emit pillWidthChanged();
}

void OverlayViewModel::setCompositing(bool on)
{
    MainThread::expect(LogTags::overlay, "OverlayViewModel::setCompositing");
    // Unlike the other setters here, this one stays silent when the value is unchanged.
    if (m_compositing == on)
        return;
    m_compositing = on;
    emit compositingChanged();
}
