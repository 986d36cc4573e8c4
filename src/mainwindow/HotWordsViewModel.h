#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class HotWordListModel;
class HotWordStore;

// The hot-words page: the library as a grid of tiles, the add card, the
// selected tile and its remove button. Tiles and the selection are
// positions in the library's list. Made anew for every visit.
class HotWordsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main window model makes it")
    Q_PROPERTY(QObject *words READ words CONSTANT)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged) // -1: none
    Q_PROPERTY(bool addOpen READ addOpen NOTIFY addOpenChanged)
    Q_PROPERTY(QString newWordText READ newWordText WRITE setNewWordText NOTIFY newWordTextChanged)
    // Why the last word was not added, when the library refused it; else empty.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(int maxTextLength MEMBER maxTextLengthValue CONSTANT)

public:
    // Longer words are cut off: every dictation sends every hot word.
    static constexpr int maxWordLength = 50;
    // The field holds a batch of words at most this long.
    static constexpr int maxTextLength = 500;
    const int maxTextLengthValue = maxTextLength;

    explicit HotWordsViewModel(HotWordStore &store, QObject *parent = nullptr);

    QObject *words() const;
    int selectedIndex() const { return m_selected; }
    bool addOpen() const { return m_addOpen; }
    QString newWordText() const { return m_newWordText; }
    void setNewWordText(const QString &text);
    QString notice() const { return m_notice; }

    // "wrong→word" for a learned word with its mis-heard form, else the word.
    Q_INVOKABLE static QString tileText(const QString &text, const QString &wrongForm);

    Q_INVOKABLE void openAdd();
    // Selects the tile, or clears the selection when it is the selected one.
    Q_INVOKABLE void tap(int index);
    Q_INVOKABLE void remove(int index);
    // Hands the typed words (split at commas, as the tray's entry does) to
    // the library and closes the card; an empty field does nothing.
    Q_INVOKABLE void add();
    // The card's cancel and close buttons: the typed text goes.
    Q_INVOKABLE void cancel();
    // A click beside the card: the typed text stays for the next opening.
    Q_INVOKABLE void dismiss();

signals:
    void selectedIndexChanged();
    void addOpenChanged();
    void newWordTextChanged();
    void noticeChanged();

private:
    void setSelected(int index);
    void setAddOpen(bool open);
    void setNotice(const QString &notice);

    HotWordStore &m_store;
    HotWordListModel *m_words;
    int m_selected = -1;
    bool m_addOpen = false;
    QString m_newWordText;
    QString m_notice;
};
