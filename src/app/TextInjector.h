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
// field's value changed, else by pasting it (clipboard and the paste
// shortcut), with the user's clipboard put back once the target has fetched
// the text. A paste that nothing takes leaves the text on the clipboard and
// counts as no target. Main thread only.
class TextInjector : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        Inserted,         // written through accessibility; the field's value changed
        Pasted,           // pasted; the field now holds the text
        PasteUnconfirmed, // the front window, whose content cannot be read, fetched the pasted text
        LeftOnClipboard,  // the paste changed no field, or nothing fetched it: the text stays on the clipboard
        NoTarget,         // no field to write to (none, a password field, a control such as a button,
                          // or the keys could not be sent)
        Cancelled,        // the caller cancelled before anything was sent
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
        return outcome == Outcome::Inserted || outcome == Outcome::Pasted || outcome == Outcome::PasteUnconfirmed;
    }

    struct Timing
    {
        // Longest wait for the target to fetch the pasted text (and, for a
        // field that can be read, to show it); the clipboard is put back then.
        std::chrono::milliseconds fetchWait {2000};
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
    // Pasted once the field holds text, LeftOnClipboard when it does not by the end of the wait.
    QCoro::Task<Outcome> waitForPastedText(std::shared_ptr<FocusedElement> field, QString before, QString text);
    // For a window whose content cannot be read: PasteUnconfirmed once the
    // front window fetched the text, LeftOnClipboard when nothing did by the
    // end of the wait.
    QCoro::Task<Outcome> waitForFetch();
    QCoro::Task<> restoreAfterFetch(quint64 generation);
    void finishRestore();

    std::shared_ptr<FocusedTextField> m_focus;
    std::shared_ptr<Clipboard> m_clipboard;
    std::shared_ptr<KeySynthesizer> m_keys;
    Timing m_timing;

    bool m_gotFocusedElement = false;
    bool m_foundTextElement = false;
    bool m_axNotImplemented = false;
    // The text field of the last accessibility attempt and its value then,
    // to see whether a paste landed.
    std::shared_ptr<FocusedElement> m_field;
    std::optional<QString> m_fieldValue;

    // The user's clipboard while a paste holds it; one restore at a time: a
    // paste that starts while another's restore is pending keeps the
    // original snapshot and takes over the restore. No snapshot: the
    // content was too large to keep and is not put back.
    bool m_restorePending = false;
    std::optional<ClipboardSnapshot> m_saved;
    quint64 m_pasteGeneration = 0;
};
