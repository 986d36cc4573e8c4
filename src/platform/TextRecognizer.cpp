#include "platform/TextRecognizer.h"

#include "platform/linux/ModuleTextRecognizer.h"

#include <mutex>

std::shared_ptr<TextRecognizer> TextRecognizer::shared()
{
    // Kept alive by its users only: a static owner would end it after the
    // recognition library's own statics at exit, which then report leaks.
    static std::mutex mutex;
    static std::weak_ptr<TextRecognizer> current;
    std::lock_guard lock(mutex);
    std::shared_ptr<TextRecognizer> recognizer = current.lock();
    if (!recognizer) {
        recognizer = std::make_shared<ModuleTextRecognizer>();
        current = recognizer;
    }
    return recognizer;
}
