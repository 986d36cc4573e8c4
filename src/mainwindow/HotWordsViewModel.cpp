/*
 * Turns typed text and taps into calls on the shared word store, and keeps the page's own state:
 * the text, the selected position, the card's openness and the notice. The tile list is a separate
 * model over the same store, made as a child here. The private setters compare first and signal
 * only on a change.
 */
#include "mainwindow/HotWordsViewModel.h"

#include "speech/HotWordListModel.h"
#include "speech/HotWordStore.h"

HotWordsViewModel::HotWordsViewModel(HotWordStore &store, QObject *parent)
    : QObject(parent), m_store(store), m_words(new HotWordListModel(store, this))
{
}

QObject *HotWordsViewModel::words() const { return m_words; }

void HotWordsViewModel::setNewWordText(const QString &text)
{
    // Cut before the comparison, so text that differs only past the limit counts as unchanged.
    const QString bounded = text.left(maxTextLength);
    if (bounded == m_newWordText)
        return;
    m_newWordText = bounded;
    emit newWordTextChanged();
}

QString HotWordsViewModel::tileText(const QString &text, const QString &wrongForm)
{
    return wrongForm.isEmpty() ? text : wrongForm + QStringLiteral("→") + text;
}

void HotWordsViewModel::openAdd()
{
    // A refusal stays readable after its card has closed, until here.
    setNotice({});
    setAddOpen(true);
}

void HotWordsViewModel::tap(int index)
{
    setSelected(m_selected == index ? -1 : index);
}

void HotWordsViewModel::remove(int index)
{
    m_store.removeWord(index);
    // Later words move down a position, so a kept selection could mean another word.
    setSelected(-1);
}

void HotWordsViewModel::add()
{
    if (m_newWordText.isEmpty())
        return;
    QStringList refused;
    for (const QString &typed : HotWordStore::splitWords(m_newWordText)) {
        const QString word = typed.left(maxWordLength).trimmed();
        const QList<HotWord> before = m_store.hotWords();
        const bool present = std::any_of(before.begin(), before.end(), [&](const HotWord &w) {
            return w.text == word && w.source == HotWord::Source::manual;
        });
        m_store.addWord(word);
        // A refusal is inferred from a list that stayed the same. A word already there as a manual
        // one also leaves it the same, so that case is ruled out first.
        if (!present && m_store.hotWords() == before)
            refused << word;
    }
    // The library says why only in its log; the user learns it here.
    if (!refused.isEmpty())
        setNotice(QStringLiteral("手动热词已达上限 %1 个，未能添加「%2」")
                      .arg(HotWordStore::maxManualCount)
                      .arg(refused.join(QStringLiteral("、"))));
    setNewWordText({});
    setAddOpen(false);
}

void HotWordsViewModel::cancel()
{
    setNewWordText({});
    setAddOpen(false);
}

void HotWordsViewModel::dismiss()
{
    setAddOpen(false);
}

void HotWordsViewModel::setSelected(int index)
{
    if (index == m_selected)
        return;
    m_selected = index;
    emit selectedIndexChanged();
}

void HotWordsViewModel::setAddOpen(bool open)
{
    if (open == m_addOpen)
        return;
    m_addOpen = open;
    emit addOpenChanged();
}

void HotWordsViewModel::setNotice(const QString &notice)
{
    if (notice == m_notice)
        return;
    m_notice = notice;
    emit noticeChanged();
}
