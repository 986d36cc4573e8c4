#include "platform/TextRecognizer.h"

#include "platform/linux/TesseractRecognizer.h"

#include <mutex>

namespace {

bool isWide(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF)     // CJK radicals, punctuation, kana, unified ideographs
        || (c >= 0xF900 && c <= 0xFAFF)     // compatibility ideographs
        || (c >= 0xFF00 && c <= 0xFF60)     // full-width forms
        || (c >= 0x20000 && c <= 0x3FFFF);  // extension planes
}

} // namespace

std::shared_ptr<TextRecognizer> TextRecognizer::shared()
{
    // Kept alive by its users only: a static owner would end it after the
    // recognition library's own statics at exit, which then report leaks.
    static std::mutex mutex;
    static std::weak_ptr<TextRecognizer> current;
    std::lock_guard lock(mutex);
    std::shared_ptr<TextRecognizer> recognizer = current.lock();
    if (!recognizer) {
        recognizer = std::make_shared<TesseractRecognizer>();
        current = recognizer;
    }
    return recognizer;
}

QString TextRecognizer::removeHanSpaces(const QString &text)
{
    const QList<uint> chars = text.toUcs4();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < chars.size(); ++i) {
        if (chars[i] == U' ') {
            qsizetype next = i;
            while (next < chars.size() && chars[next] == U' ')
                ++next;
            const bool wideBefore = i > 0 && isWide(chars[i - 1]);
            const bool wideAfter = next < chars.size() && isWide(chars[next]);
            if (wideBefore && wideAfter) {
                i = next - 1;
                continue;
            }
        }
        out.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&chars[i]), 1));
    }
    return out;
}
