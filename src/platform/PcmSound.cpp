/*
 * Walks the chunks of a WAVE file held in memory, takes the sample format from one and the bytes
 * from another, and returns the sound cut to whole frames once both are present.
 */
#include "platform/PcmSound.h"

#include <QtEndian>

std::optional<PcmSound> PcmSound::fromWav(const QByteArray &wav, QString *error)
{
    const auto fail = [error](const char *why) -> std::optional<PcmSound> {
        if (error)
            *error = QString::fromUtf8(why);
        return std::nullopt;
    };
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return fail("不是 WAVE 文件");
    PcmSound sound;
    bool haveData = false;
    qsizetype at = 12;
    while (at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(wav.constData() + at + 4);
        const qsizetype body = at + 8;
        // Checked before the body is read, so a size larger than what remains ends the parse here.
        if (size > quint32(wav.size() - body))
            return fail("文件不完整");
        if (id == "fmt " && size >= 16) {
            const char *f = wav.constData() + body;
            const quint16 encoding = qFromLittleEndian<quint16>(f);
            const quint16 channels = qFromLittleEndian<quint16>(f + 2);
            const quint32 rate = qFromLittleEndian<quint32>(f + 4);
            const quint16 bits = qFromLittleEndian<quint16>(f + 14);
            // Zero channels would make the frame size zero, and the last step divides by it.
            if (encoding != 1 || bits != 16 || channels == 0 || rate == 0)
                return fail("只支持 16 位 PCM");
            sound.format = {double(rate), channels};
        } else if (id == "data") {
            sound.samples = wav.mid(body, size);
            haveData = true;
        }
        // Chunks are padded to an even length that size leaves out: a 5-byte body advances by 8 +
        // 5 + 1 = 14.
        at = body + size + (size & 1);
    }
    if (!sound.format.isValid() || !haveData || sound.samples.isEmpty())
        return fail("缺少格式或音频数据");
    // A stereo frame has 4 bytes, so 10 bytes become 8.
    sound.samples.truncate(sound.samples.size() - sound.samples.size() % sound.bytesPerFrame());
    return sound;
}
