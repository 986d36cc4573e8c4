#pragma once

#include <QObject>
#include <QString>

#include <optional>

// What the pill shows: one case, with the text that the case carries.
class OverlayState
{
    Q_GADGET
public:
    // In this order; ordinal() is the position. The enumerator names are the
    // names the log and the pill's QML give the cases (kindName()).
    enum class Kind {
        hidden,
        recording,
        processing,
        aiProcessing,
        success,           // text: the delivered text
        copied,            // text: the copied text
        noTarget,          // text: the text that found no focused field
        error,             // text: the message to show
        cancelled,
        noSpeech,
        deviceSwitched,    // text: the input device now in use
        hotWordSuggestion, // text: the suggested word; wrong: the form it corrects
        notWhole,          // text: the dictated text, of which the field kept only part
    };
    Q_ENUM(Kind)

    OverlayState() = default;

    static OverlayState hidden() { return OverlayState(Kind::hidden); }
    static OverlayState recording() { return OverlayState(Kind::recording); }
    static OverlayState processing() { return OverlayState(Kind::processing); }
    static OverlayState aiProcessing() { return OverlayState(Kind::aiProcessing); }
    static OverlayState success(const QString &text) { return OverlayState(Kind::success, text); }
    static OverlayState copied(const QString &text) { return OverlayState(Kind::copied, text); }
    static OverlayState noTarget(const QString &text) { return OverlayState(Kind::noTarget, text); }
    static OverlayState notWhole(const QString &text) { return OverlayState(Kind::notWhole, text); }
    static OverlayState error(const QString &message) { return OverlayState(Kind::error, message); }
    static OverlayState cancelled() { return OverlayState(Kind::cancelled); }
    static OverlayState noSpeech() { return OverlayState(Kind::noSpeech); }
    static OverlayState deviceSwitched(const QString &name) { return OverlayState(Kind::deviceSwitched, name); }
    static OverlayState hotWordSuggestion(const QString &word, const std::optional<QString> &wrong)
    {
        return OverlayState(Kind::hotWordSuggestion, word, wrong);
    }

    Kind kind() const { return m_kind; }
    int ordinal() const { return int(m_kind); }
    const QString &text() const { return m_text; }
    const std::optional<QString> &wrong() const { return m_wrong; }
    // The case's name: "hidden", "recording", ….
    static QString kindName(Kind kind);

    // False for the states that hide the pill: hidden, success and copied.
    bool showsPill() const;

    // The case name with its payload, for the log: error("…"); dictated
    // text only by its length: success(长度=12).
    QString description() const;

    bool operator==(const OverlayState &) const = default;

private:
    explicit OverlayState(Kind kind, const QString &text = {}, const std::optional<QString> &wrong = {})
        : m_kind(kind), m_text(text), m_wrong(wrong)
    {
    }

    Kind m_kind = Kind::hidden;
    QString m_text;
    std::optional<QString> m_wrong;
};
