// The OCR module's entry: the application opens libparlino_ocr.so on the
// first recognition (ModuleTextRecognizer), so that Tesseract and the
// libraries it pulls in load only then.
#include "platform/linux/ModuleTextRecognizer.h"
#include "platform/linux/TesseractRecognizer.h"

extern "C" Q_DECL_EXPORT TextRecognizer *parlino_create_text_recognizer()
{
    static_assert(std::is_same_v<decltype(&parlino_create_text_recognizer), ModuleTextRecognizer::Factory>);
    return new TesseractRecognizer();
}
