#pragma once

#include "platform/Clipboard.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class FocusedElement;
class FocusedTextField;
class KeySynthesizer;

// Puts dictated text into the focused text field of the front application:
// first by writing it through the accessibility bus and checking that the
// field now holds the whole text, else by pasting it (clipboard and the paste
// shortcut). A paste counts only once the field shows the text, or the
// target received that paste's own text whole from the clipboard; the user's
// clipboard is put back after that, once the target has stopped asking for
// it. A paste that is not confirmed leaves the text on the clipboard (a late
// paste then still gets this text, never the user's clipboard) and counts as
// no target. While the paste keys sent to a window wait unanswered, no other
// paste goes to it: the next text waits, and is no target when they stay
// unanswered. Main thread only.
class TextInjector : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        inserted,         // written through accessibility; the field now holds the whole text
        partlyInserted,   // written through accessibility, but the field kept only part of the text (or
                          // changed otherwise): nothing more is sent, the whole text is for the user to copy
        pasted,           // pasted; the field now holds the text
        pasteDelivered,   // the front window, whose content cannot be read, received the whole pasted text
        leftOnClipboard,  // the paste changed no field, or no target received it: the text stays on the clipboard
        noTarget,         // no field to write to (none, a password field, a control such as a button,
                          // the keys could not be sent, or an earlier paste to the window stays unanswered)
        cancelled,        // the caller cancelled before anything was sent
    };
    // A delivery the caller may still take back: until the text is written or
    // the paste sent, a cancel sends nothing; from then on it cannot be taken back.
    struct Hold
    {
        bool cancelled = false; // set by the caller
        bool sent = false;      // set by the injector as the text goes out
    };
    // Whether the text went in (as far as can be known).
    static bool injected(Outcome outcome)
    {
        return outcome == Outcome::inserted || outcome == Outcome::pasted || outcome == Outcome::pasteDelivered;
    }

    struct Timing
    {
        // Longest wait for the target to receive the pasted text (and, for a
        // field that can be read, to show it): long enough for an
        // application whose event loop is busy for a few seconds.
        std::chrono::milliseconds fetchWait {5000};
        // How long the target must have stopped asking for the clipboard
        // before the user's content is put back: a toolkit may try several
        // formats in turn, and Chromium drops a paste it has already read
        // when the clipboard changes owner before its page has taken it,
        // which on a loaded machine can be most of a second later.
        std::chrono::milliseconds quietSpell {1500};
        std::chrono::milliseconds valuePoll {50};      // how often a readable field is checked after a paste
        std::chrono::milliseconds modifierWait {1000}; // longest wait for the user to release modifiers
        std::chrono::milliseconds modifierPoll {20};
    };

    TextInjector(std::shared_ptr<FocusedTextField> focus, std::shared_ptr<Clipboard> clipboard,
                 std::shared_ptr<KeySynthesizer> keys, QObject *parent = nullptr);
    // A restore still waiting runs now, so that what the user had, not the
    // dictated text, stays on the clipboard when the application quits.
    ~TextInjector() override;

    // Reports as soon as the outcome is known; putting the user's clipboard
    // back may follow later.
    QCoro::Task<Outcome> injectText(QString text, std::shared_ptr<Hold> hold = std::make_shared<Hold>());

    // Puts text on the clipboard for the user to paste by hand; it stays
    // there (a restore still waiting gives up).
    void offer(const QString &text);

    void setTiming(const Timing &timing) { m_timing = timing; }

    // What the last call found out, for the log and for tests.
    bool gotFocusedElement() const { return m_gotFocusedElement; } // one that may take a paste
    bool foundTextElement() const { return m_foundTextElement; }
    bool axNotImplemented() const { return m_axNotImplemented; }

private:
    QCoro::Task<bool> injectViaAccessibility(QString text, std::shared_ptr<Hold> hold);
    // None when the paste could not be sent.
    QCoro::Task<std::optional<Outcome>> injectViaPaste(QString text, std::shared_ptr<Hold> hold);
    QCoro::Task<bool> waitForModifiersUp();
    // The field's value once it answers: none when it does not within the
    // wait for a paste; an answer of no text is an empty one inside.
    QCoro::Task<std::optional<std::optional<QString>>> answeredValue(std::shared_ptr<FocusedElement> field);
    // Outcome::pasted once the field holds text (or, while its value cannot be read,
    // once the target received the whole text), leftOnClipboard when neither
    // happens by the end of the wait.
    QCoro::Task<Outcome> waitForPastedText(std::shared_ptr<FocusedElement> field, QString before, QString text,
                                           quint64 paste);
    // For a window whose content cannot be read: Outcome::pasteDelivered once the
    // front window received the whole text, leftOnClipboard when it did not
    // by the end of the wait.
    QCoro::Task<Outcome> waitForDelivery(quint64 paste);
    QCoro::Task<> restoreAfterDelivery(quint64 generation);
    void finishRestore();

    std::shared_ptr<FocusedTextField> m_focus;
    std::shared_ptr<Clipboard> m_clipboard;
    std::shared_ptr<KeySynthesizer> m_keys;
    Timing m_timing;

    bool m_gotFocusedElement = false;
    bool m_foundTextElement = false;
    bool m_axNotImplemented = false;
    bool m_writeMayLand = false; // a write got no answer and may still take effect
    bool m_partlyWritten = false; // a write changed the field, but it does not hold the whole text
    // The text field of the last accessibility attempt and its value then,
    // to see whether a paste landed.
    std::shared_ptr<FocusedElement> m_field;
    std::optional<QString> m_fieldValue;

    // The user's clipboard while texts of ours hold it; one restore at a
    // time: a paste that starts while another's restore is pending keeps
    // the original snapshot and takes over the restore.
    bool m_keepingUsers = false;
    bool m_restorePending = false; // a confirmed paste's restore waits
    std::optional<ClipboardSnapshot> m_saved;
    quint64 m_pasteGeneration = 0;
};
