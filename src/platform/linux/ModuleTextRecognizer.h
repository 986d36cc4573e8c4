#pragma once

#include "platform/TextRecognizer.h"

#include <QStringList>

#include <memory>
#include <mutex>

// The text recognizer of the OCR module (libparlino_ocr.so, Tesseract and
// its libraries), loaded at the first recognition or warm-up rather than at
// start. When the module cannot be loaded, the reason is logged once and
// every recognition answers with that error: text recognition is off, the
// rest of the application runs on.
class ModuleTextRecognizer : public TextRecognizer
{
public:
    // The function the module exports: a new recognizer, owned by the caller.
    static constexpr const char *factorySymbol = "parlino_create_text_recognizer";
    using Factory = TextRecognizer *(*)();

    explicit ModuleTextRecognizer(QStringList folders = {});

    TextRecognition recognize(const QImage &image, std::chrono::milliseconds timeLimit,
                              std::stop_token stop, const EnoughText &enough = {}) override;
    bool warmUp() override;

private:
    // The module's recognizer, or null with m_error set.
    TextRecognizer *engine();

    const QStringList m_folders;
    std::once_flag m_loaded;
    std::unique_ptr<TextRecognizer> m_engine;
    QString m_error;
};
