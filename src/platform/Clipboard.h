#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

// Everything the clipboard held at one moment: each format with its data.
using ClipboardSnapshot = QList<std::pair<QString, QByteArray>>;

// The desktop clipboard, as far as pasting text needs it. Main thread only.
//
// While this process owns the clipboard it serves it, so the event loop must
// keep running. On quit, Qt hands content that this process still owns to the
// desktop's clipboard manager (when there is one), so quitting does not empty
// the user's clipboard.
class Clipboard
{
public:
    // A format larger than this is not kept in a snapshot.
    static constexpr qsizetype maxFormatBytes = 4 * 1024 * 1024;
    // The format, and its value, that tell clipboard managers to keep the
    // content out of their history.
    static constexpr const char *transientFormat = "x-kde-passwordManagerHint";
    static constexpr const char *transientValue = "secret";

    virtual ~Clipboard() = default;

    // Every format the clipboard offers now (text, images, files, rich
    // text…). None when one of them is larger than maxFormatBytes: such
    // content is not kept, so it cannot be put back.
    virtual std::optional<ClipboardSnapshot> snapshot() = 0;
    // Replaces the clipboard's content with text, put there by us and marked
    // as transient (transientFormat), so clipboard managers leave it out of
    // their history.
    virtual void putText(const QString &text) = 0;
    // Puts the same text on the primary selection as well, for a window that
    // pastes from there; restore() puts back what the primary selection held
    // before the first of our texts went there.
    virtual void putPrimaryText(const QString &text) = 0;
    // Whether the clipboard still holds what putText() last put there, that
    // is, nobody has copied anything since.
    virtual bool holdsOurText() = 0;
    // Whether it still does, and a paste has delivered that text (it landed).
    virtual bool holdsDeliveredText() = 0;
    // Puts a snapshot back; an empty snapshot leaves the clipboard empty.
    virtual void restore(const ClipboardSnapshot &snapshot) = 0;
    // Records that the paste keys go to the front window now, for the text
    // putText() last put there, and returns the paste's number. Until that
    // window has received this text whole, each of its requests for text
    // gets this text, whatever the clipboard holds by then while this
    // process owns it.
    virtual quint64 startPaste() = 0;
    // The keys of paste could not be sent: no request will come for it.
    virtual void dropPaste(quint64 paste) = 0;
    // The wait for paste has ended without its text. A window that answers
    // at once (it is not frozen or busy) took the keys for something else:
    // the paste stops waiting, and its next request gets what the clipboard
    // holds. A window that does not answer keeps the paste waiting.
    virtual QCoro::Task<> pasteUnanswered(quint64 paste) = 0;
    // Resolves true once the window of paste has received the paste's own
    // text whole, from the clipboard or the primary selection: a complete
    // answer with the text's bytes for one of the text formats it asked for.
    // Asking which formats there are, or being refused a format, does not
    // count, nor does any other text. False when timeout passes first or
    // the clipboard is no longer ours.
    virtual QCoro::Task<bool> pasteDelivered(quint64 paste, std::chrono::milliseconds timeout) = 0;
    // Resolves true once every paste sent (to the front window only, with
    // frontWindowOnly) has received its text, or none of them can any more
    // because the clipboard is no longer ours; false when timeout passes first.
    virtual QCoro::Task<bool> pastesAnswered(bool frontWindowOnly, std::chrono::milliseconds timeout) = 0;
    // Resolves once no application has asked for our content for spell (a
    // toolkit may try several formats in turn), or the clipboard is no longer
    // ours, or limit has passed.
    virtual QCoro::Task<> quietFor(std::chrono::milliseconds spell, std::chrono::milliseconds limit) = 0;

    // The desktop clipboard (Qt's, served by this process while it owns it).
    static std::shared_ptr<Clipboard> create();
};
