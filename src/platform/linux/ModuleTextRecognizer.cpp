/*
 * Forwards recognition and warm-up to a recognizer that a separately loaded module makes. Both
 * calls go through engine(), which keeps either that recognizer or the reason there is none;
 * recognize() then delegates or returns the reason, and warmUp() answers false.
 */
#include "platform/linux/ModuleTextRecognizer.h"

#include "platform/ModuleLibrary.h"
#include "shared/DebugLog.h"

ModuleTextRecognizer::ModuleTextRecognizer(QStringList folders)
    : m_folders(folders.isEmpty() ? ModuleLibrary::searchFolders() : std::move(folders))
{
}

TextRecognizer *ModuleTextRecognizer::engine()
{
    // Concurrent first callers wait here for one attempt. A failed load also ends the lambda
    // normally, so it counts as done and is not tried again.
    std::call_once(m_loaded, [this] {
        QString error;
        const auto factory = reinterpret_cast<Factory>(
            ModuleLibrary::resolve(QStringLiteral("ocr"), factorySymbol, &error, m_folders));
        if (factory)
            m_engine.reset(factory());
        if (!m_engine) {
            m_error = QStringLiteral("text recognition is off: ") + (factory ? QStringLiteral("the module made no recognizer") : error);
            debugWarning(LogTags::ocr, m_error);
        }
    });
    return m_engine.get();
}

TextRecognition ModuleTextRecognizer::recognize(const QImage &image, std::chrono::milliseconds timeLimit,
                                                std::stop_token stop, const EnoughText &enough)
{
    if (TextRecognizer *recognizer = engine())
        return recognizer->recognize(image, timeLimit, std::move(stop), enough);
    TextRecognition result;
    result.error = m_error;
    return result;
}

bool ModuleTextRecognizer::warmUp()
{
    TextRecognizer *recognizer = engine();
    return recognizer && recognizer->warmUp();
}
