/*
 * Turns the percent-encoded query of a connection into a Scenario. fromQuery() isolates the
 * comma-separated items and looks each name up in the flag, delay and error-code tables, whose
 * member pointers say which field to set; the few names with rules of their own are handled by
 * hand. A new plain item therefore needs a field, a table row and a line in scenarioHelp. The
 * first bad item ends the reading, and the partly filled scenario is dropped.
 */
#include "Scenario.h"

#include <QRegularExpression>
#include <QUrl>

#include <utility>

namespace {

// Delays are kept short enough that a mistyped value cannot stall a test run.
constexpr int maxDelayMs = 60000;

// Takes 0 to 60000: "250" gives 250, while "-1", "60001" and an empty value give nothing.
std::optional<int> parseDelay(const QString &value)
{
    bool ok = false;
    const int ms = value.toInt(&ok);
    if (!ok || ms < 0 || ms > maxDelayMs)
        return std::nullopt;
    return ms;
}

// Each name once, looked up in a small table.
template <typename T, std::size_t N>
std::optional<T> find(const std::pair<const char *, T> (&table)[N], const QString &name)
{
    // The comparison is exact and minds case. T is a member pointer or an enum value, so one
    // lookup serves all four tables.
    for (const auto &[key, value] : table) {
        if (name == QLatin1String(key))
            return value;
    }
    return std::nullopt;
}

// A flag is a bare name: with a value, even "no_ack=1", it is refused.
const std::pair<const char *, bool Scenario::*> flags[] = {
    {"no_ack", &Scenario::noAck},
    {"no_ready", &Scenario::noReady},
    {"double_ready", &Scenario::doubleReady},
    {"result_before_stop", &Scenario::resultBeforeStop},
    {"no_result", &Scenario::noResult},
    {"error_without_code", &Scenario::errorWithoutCode},
    {"error_without_message", &Scenario::errorWithoutMessage},
    {"unparseable_frame", &Scenario::unparseableFrame},
    {"unknown_type_frame", &Scenario::unknownTypeFrame},
    {"numeric_type_frame", &Scenario::numericTypeFrame},
    {"binary_frame_from_server", &Scenario::binaryFrameFromServer},
    {"update_available", &Scenario::updateAvailable},
};

const std::pair<const char *, int Scenario::*> delays[] = {
    {"ack_delay_ms", &Scenario::ackDelayMs},
    {"ready_delay_ms", &Scenario::readyDelayMs},
    {"asr_done_delay_ms", &Scenario::asrDoneDelayMs},
    {"result_delay_ms", &Scenario::resultDelayMs},
};

const std::pair<const char *, std::optional<QString> Scenario::*> errorCodes[] = {
    {"error_instead_of_result", &Scenario::errorInsteadOfResult},
    {"error_after_result", &Scenario::errorAfterResult},
};

const std::pair<const char *, Scenario::CloseAfter> closeAfterValues[] = {
    {"prepare", Scenario::CloseAfter::Prepare},
    {"context", Scenario::CloseAfter::Context},
    {"stop", Scenario::CloseAfter::Stop},
};

} // namespace

std::optional<Scenario> Scenario::fromQuery(const QString &encodedQuery, QString *error)
{
    // Split by hand: a decoded value could hold the separators themselves.
    const QLatin1String key("scenario=");
    QString encodedItems;
    for (const QString &queryItem : encodedQuery.split(QLatin1Char('&'))) {
        // The loop runs on after a match, so a later scenario= item replaces an earlier one.
        if (queryItem.startsWith(key))
            encodedItems = queryItem.mid(key.size());
    }

    Scenario scenario;
    // Stray commas are skipped: "no_ack,,no_ready" holds two items. Without the key the list is
    // empty and the defaults are returned.
    const QStringList items = encodedItems.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &item : items) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? item : item.left(eq);
        const bool hasValue = eq >= 0;
        // Only the first "=" separates, and decoding comes after both splits, so "text=a%2Cb=c"
        // gives the text "a,b=c".
        const QString value = hasValue ? QUrl::fromPercentEncoding(item.mid(eq + 1).toUtf8()) : QString();

        // An item needs a value unless its branch decides otherwise: a bare "text" fails, while
        // "text=" is accepted.
        bool ok = hasValue;
        if (const auto flag = find(flags, name)) {
            scenario.*(*flag) = true;
            ok = !hasValue;
        } else if (const auto delay = find(delays, name)) {
            const std::optional<int> ms = parseDelay(value);
            scenario.*(*delay) = ms.value_or(0);
            ok = ms.has_value();
        } else if (const auto code = find(errorCodes, name)) {
            scenario.*(*code) = value;
            ok = !value.isEmpty();
        } else if (name == QLatin1String("error_message")) {
            scenario.errorMessage = value;
        } else if (name == QLatin1String("text")) {
            scenario.text = value;
        } else if (name == QLatin1String("label")) {
            // Anchored at both ends, so a value of 41 letters fails instead of matching in part.
            static const QRegularExpression word(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,40}")));
            scenario.label = value;
            ok = word.match(value).hasMatch();
        } else if (name == QLatin1String("close_after")) {
            const std::optional<CloseAfter> when = find(closeAfterValues, value);
            scenario.closeAfter = when.value_or(CloseAfter::Never);
            ok = when.has_value();
        } else {
            ok = false;
        }

        if (!ok) {
            // The message carries the name as it came, still encoded, and not the value. The
            // caller may pass a null error.
            if (error)
                *error = QStringLiteral("unknown or malformed scenario item: %1").arg(name);
            return std::nullopt;
        }
    }
    return scenario;
}
