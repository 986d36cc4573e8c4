/*
 * Builds a dictation's timing report as a list of log lines from two durations the caller measured
 * and the debug object the service sent. Each value from that object passes through a small typed
 * reader, so a missing or mistyped field costs a placeholder or one engine's line, not the report.
 * Recognised text enters only as its length.
 */
#include "app/DictationTimingReport.h"

#include "shared/DebugLog.h"

#include <optional>

namespace {

// An integer the service sent; none when the value is missing or of another kind.
std::optional<qint64> integer(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Casting to qint64 drops the fraction, so 340.0 compares equal and passes, while 12.5 becomes
    // 12 and yields none.
    if (number != double(qint64(number)))
        return std::nullopt;
    return qint64(number);
}

qint64 integer(const QJsonValue &value, qint64 fallback)
{
    return integer(value).value_or(fallback);
}

QString text(const QJsonValue &value, const QString &fallback)
{
    return value.isString() ? value.toString() : fallback;
}

} // namespace

QStringList DictationTimingReport::lines(const QJsonObject &debug, qint64 finishMs, qint64 stopToTextMs)
{
    QStringList lines;
    lines << QStringLiteral("===== Pipeline 耗时报告 =====");
    lines << QStringLiteral("客户端: finish调用=%1ms, 停录→拿到文本=%2ms").arg(finishMs).arg(stopToTextMs);

    QString service;
    if (const QJsonValue timing = debug.value(QStringLiteral("timing")); timing.isObject()) {
        const QJsonObject t = timing.toObject();
        service = QStringLiteral("connect=%1ms, ready=%2ms, ASR等待=%3ms, 停录→出结果=%4ms, 全链路=%5ms")
                      .arg(integer(t.value(QStringLiteral("connect_ms")), 0))
                      .arg(integer(t.value(QStringLiteral("ready_ms")), 0))
                      .arg(integer(t.value(QStringLiteral("finish_ms")), 0))
                      .arg(integer(t.value(QStringLiteral("stop_to_result_ms")), 0))
                      .arg(integer(t.value(QStringLiteral("pipeline_total_ms")), 0));
    }
    // Without a timing object the label still appears, with nothing after it.
    lines << QStringLiteral("后端: ") + service;

    const QJsonValue skip = debug.value(QStringLiteral("single_engine_skip"));
    // An empty debug object gives mode ?, LLM=none(0ms) and skip=false.
    lines << QStringLiteral("模式: %1, LLM=%2(%3ms), skip=%4")
                 .arg(text(debug.value(QStringLiteral("prompt_type")), QStringLiteral("?")),
                      text(debug.value(QStringLiteral("llm_provider")), QStringLiteral("none")))
                 .arg(integer(debug.value(QStringLiteral("llm_ms")), 0))
                 .arg(skip.isBool() && skip.toBool() ? QStringLiteral("true") : QStringLiteral("false"));

    // toObject() turns a missing or non-object value into an empty object, so the loop then adds
    // nothing.
    const QJsonObject engines = debug.value(QStringLiteral("asr_results")).toObject();
    for (auto it = engines.begin(); it != engines.end(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject entry = it.value().toObject();
        const std::optional<qint64> ms = integer(entry.value(QStringLiteral("ms")));
        // An engine without a whole-number ms is left out, as a 0 would look like a measured time.
        if (!ms)
            continue;
        // The length counts UTF-16 units; a missing text counts as 0.
        lines << QStringLiteral("ASR %1: %2ms 长度=%3")
                     .arg(it.key())
                     .arg(*ms)
                     .arg(text(entry.value(QStringLiteral("text")), QString()).size());
    }
    lines << QStringLiteral("================================");
    // Runs last so that the separators get the tag too.
    for (QString &line : lines)
        line = LogTags::app.line(line);
    return lines;
}
