#include "speech/RecordingArchive.h"

#include "shared/AppPaths.h"
#include "shared/DebugLog.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {

// Copies made within one second; more than this and the copy fails.
constexpr int maxCopiesPerSecond = 100;

} // namespace

std::optional<QString> RecordingArchive::save(const QString &file, const QString &folder, const QDateTime &now)
{
    AppPaths::makePrivateFolder(folder);
    const QString stem = QDir(folder).filePath(now.toString(QStringLiteral("yyyyMMdd_HHmmss")));
    QFile source(file);
    for (int n = 1; n <= maxCopiesPerSecond; ++n) {
        const QString target = n == 1 ? stem + QStringLiteral(".wav") : stem + QStringLiteral("-%1.wav").arg(n);
        if (QFile::exists(target))
            continue;
        const bool linked = ::link(QFile::encodeName(file).constData(), QFile::encodeName(target).constData()) == 0;
        if (linked || source.copy(target)) {
            // The copy takes the source's mode; a recording is for its owner only.
            QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            debugLog(LogTags::app, QStringLiteral("录音已保存: ") + target);
            return target;
        }
        if (!QFile::exists(target))
            break; // not a name taken meanwhile: the copy itself failed
    }
    debugWarning(LogTags::app, QStringLiteral("保存录音失败: ") + source.errorString());
    return std::nullopt;
}
