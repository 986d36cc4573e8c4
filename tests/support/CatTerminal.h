#pragma once

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

// An xterm whose input goes, unbuffered and byte for byte, into a file: what
// a paste into it brought. Killed with this object. Header only.
class CatTerminal
{
public:
    explicit CatTerminal(const QStringList &options)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("xterm"),
                      QStringList {QStringLiteral("-u8")} + options
                          + QStringList {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                                         QStringLiteral("stty -icanon -echo; exec cat > '%1'").arg(m_file)});
    }

    ~CatTerminal()
    {
        process.kill();
        process.waitForFinished();
    }

    // The shell has set the terminal up.
    bool ready() const { return QFile::exists(m_file); }

    QString received() const
    {
        QFile file(m_file);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QProcess process;

private:
    QTemporaryDir m_dir;
    QString m_file = m_dir.filePath(QStringLiteral("received"));
};
