#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <utility>

// Everything the clipboard held at one moment: each format with its data.
using ClipboardSnapshot = QList<std::pair<QString, QByteArray>>;

// The desktop clipboard, as far as pasting text needs it. Main thread only.
class Clipboard
{
public:
    virtual ~Clipboard() = default;

    // Every format the clipboard offers now (text, images, files, rich text…).
    virtual ClipboardSnapshot snapshot() = 0;
    // Replaces the clipboard's content with text, put there by us.
    virtual void putText(const QString &text) = 0;
    // Whether the clipboard still holds what putText() last put there, that
    // is, nobody has copied anything since.
    virtual bool holdsOurText() = 0;
    // Puts a snapshot back; an empty snapshot leaves the clipboard empty.
    virtual void restore(const ClipboardSnapshot &snapshot) = 0;

    // The desktop clipboard (Qt's, served by this process while it owns it).
    static std::shared_ptr<Clipboard> create();
};
