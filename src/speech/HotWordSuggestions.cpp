/*
 * Filters the service's correction pairs against the current hot words and returns those worth
 * proposing, in their original order. Accepted pairs and known-word skips append a line to the
 * caller's log, while malformed, empty or identical pairs are dropped silently.
 */
#include "speech/HotWordSuggestions.h"

#include <QJsonObject>

#include <algorithm>

namespace {

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

QList<SuggestionPair> suggestionsFromPairs(const QJsonArray &pairs, const QList<HotWord> &hotWords,
                                           QStringList &log)
{
    QList<SuggestionPair> suggestions;
    for (const QJsonValue &value : pairs) {
        // An element that is not an object becomes an empty one, so the string checks below reject
        // it.
        const QJsonObject pair = value.toObject();
        const QJsonValue wrongValue = pair.value(QStringLiteral("wrong"));
        const QJsonValue rightValue = pair.value(QStringLiteral("right"));
        if (!wrongValue.isString() || !rightValue.isString())
            continue;
        const QString wrong = wrongValue.toString();
        const QString right = rightValue.toString();
        if (wrong.isEmpty() || right.isEmpty() || wrong == right)
            continue;
        const auto known = std::find_if(hotWords.cbegin(), hotWords.cend(),
                                        [&](const HotWord &word) { return word.text == right; });
        // A known word without a wrong form is still proposed, since the pair supplies the form it
        // lacks.
        if (known != hotWords.cend() && known->wrongForm.has_value()) {
            log << QStringLiteral("LLM热词: 跳过已有热词 '%1'").arg(right);
            continue;
        }
        suggestions.append({wrong, right});
        log << QStringLiteral("LLM热词: 入队建议 wrong=%1 right=%2").arg(quoted(wrong), quoted(right));
    }
    return suggestions;
}
