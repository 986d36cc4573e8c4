#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

// The recognition engines the service can run on one dictation. The raw
// value is the engine's name in the "engines" list of the session messages.
enum class ASRProvider {
    zhipu,
    qwenASR,
    doubao,
    iflytek,
    stepfun,
};

namespace ASRProviders {

// Every engine, in declaration order.
QList<ASRProvider> allCases();

QString rawValue(ASRProvider provider);

// The engine named exactly (case-sensitive) by raw; none for an unknown name.
std::optional<ASRProvider> fromRawValue(const QString &raw);

} // namespace ASRProviders

inline size_t qHash(ASRProvider provider, size_t seed = 0) noexcept
{
    return qHash(static_cast<int>(provider), seed);
}
