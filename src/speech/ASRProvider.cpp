/*
 * Translates recognition engines to their message names and back, with rawValue() as the single
 * table both directions use.
 */
#include "speech/ASRProvider.h"

namespace ASRProviders {

// A new engine must be added here too: fromRawValue() searches only this list, so a missing one
// would be rejected as unknown.
QList<ASRProvider> allCases()
{
    return {ASRProvider::zhipu, ASRProvider::qwenASR, ASRProvider::doubao, ASRProvider::iflytek,
            ASRProvider::stepfun};
}

QString rawValue(ASRProvider provider)
{
    switch (provider) {
    case ASRProvider::zhipu:
        return QStringLiteral("zhipu");
    case ASRProvider::qwenASR:
        return QStringLiteral("qwen-asr");
    case ASRProvider::doubao:
        return QStringLiteral("doubao");
    case ASRProvider::iflytek:
        return QStringLiteral("iflytek");
    case ASRProvider::stepfun:
        return QStringLiteral("stepfun");
    }
    return {};
}

std::optional<ASRProvider> fromRawValue(const QString &raw)
{
    for (ASRProvider provider : allCases())
        if (rawValue(provider) == raw)
            return provider;
    return std::nullopt;
}

} // namespace ASRProviders
