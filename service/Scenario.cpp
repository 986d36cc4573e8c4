#include "Scenario.h"

#include <QUrl>

namespace {

// Delays are kept short enough that a mistyped value cannot stall a test run.
constexpr int maxDelayMs = 60000;

std::optional<int> parseDelay(const QString &value)
{
    bool ok = false;
    const int ms = value.toInt(&ok);
    if (!ok || ms < 0 || ms > maxDelayMs)
        return std::nullopt;
    return ms;
}

} // namespace

std::optional<Scenario> Scenario::fromQuery(const QString &encodedQuery, QString *error)
{
    // Split by hand: a decoded value could hold the separators themselves.
    const QLatin1String key("scenario=");
    QString encodedItems;
    for (const QString &queryItem : encodedQuery.split(QLatin1Char('&'))) {
        if (queryItem.startsWith(key))
            encodedItems = queryItem.mid(key.size());
    }

    Scenario scenario;
    const QStringList items = encodedItems.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &item : items) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? item : item.left(eq);
        const bool hasValue = eq >= 0;
        const QString value = hasValue ? QUrl::fromPercentEncoding(item.mid(eq + 1).toUtf8()) : QString();

        auto flag = [&](bool &field) {
            field = true;
            return !hasValue;
        };
        auto delay = [&](int &field) {
            const std::optional<int> ms = parseDelay(value);
            if (ms)
                field = *ms;
            return ms.has_value();
        };
        auto code = [&](std::optional<QString> &field) {
            field = value;
            return hasValue && !value.isEmpty();
        };

        bool ok = false;
        if (name == QLatin1String("no_ack"))
            ok = flag(scenario.noAck);
        else if (name == QLatin1String("ack_delay_ms"))
            ok = delay(scenario.ackDelayMs);
        else if (name == QLatin1String("no_ready"))
            ok = flag(scenario.noReady);
        else if (name == QLatin1String("ready_delay_ms"))
            ok = delay(scenario.readyDelayMs);
        else if (name == QLatin1String("double_ready"))
            ok = flag(scenario.doubleReady);
        else if (name == QLatin1String("result_before_stop"))
            ok = flag(scenario.resultBeforeStop);
        else if (name == QLatin1String("asr_done_delay_ms"))
            ok = delay(scenario.asrDoneDelayMs);
        else if (name == QLatin1String("result_delay_ms"))
            ok = delay(scenario.resultDelayMs);
        else if (name == QLatin1String("no_result"))
            ok = flag(scenario.noResult);
        else if (name == QLatin1String("error_instead_of_result"))
            ok = code(scenario.errorInsteadOfResult);
        else if (name == QLatin1String("error_after_result"))
            ok = code(scenario.errorAfterResult);
        else if (name == QLatin1String("error_message")) {
            scenario.errorMessage = value;
            ok = hasValue;
        } else if (name == QLatin1String("error_without_code"))
            ok = flag(scenario.errorWithoutCode);
        else if (name == QLatin1String("error_without_message"))
            ok = flag(scenario.errorWithoutMessage);
        else if (name == QLatin1String("close_after")) {
            ok = true;
            if (value == QLatin1String("prepare"))
                scenario.closeAfter = CloseAfter::Prepare;
            else if (value == QLatin1String("context"))
                scenario.closeAfter = CloseAfter::Context;
            else if (value == QLatin1String("stop"))
                scenario.closeAfter = CloseAfter::Stop;
            else
                ok = false;
        } else if (name == QLatin1String("unparseable_frame"))
            ok = flag(scenario.unparseableFrame);
        else if (name == QLatin1String("unknown_type_frame"))
            ok = flag(scenario.unknownTypeFrame);
        else if (name == QLatin1String("numeric_type_frame"))
            ok = flag(scenario.numericTypeFrame);
        else if (name == QLatin1String("binary_frame_from_server"))
            ok = flag(scenario.binaryFrameFromServer);
        else if (name == QLatin1String("update_available"))
            ok = flag(scenario.updateAvailable);
        else if (name == QLatin1String("text")) {
            scenario.text = value;
            ok = hasValue;
        }

        if (!ok) {
            if (error)
                *error = QStringLiteral("unknown or malformed scenario item: %1").arg(name);
            return std::nullopt;
        }
    }
    return scenario;
}
