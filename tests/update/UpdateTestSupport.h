/*
 * Keys and signatures come from running the minisign program, archives from libarchive. makeKey
 * leaves a key pair on disk, and signFile later hands its secret half back to minisign by path.
 * Failures come back as an empty or false result, so a caller checks each one before going on.
 */
#pragma once

// Release-side helpers for the self-update tests: signing keys made with
// minisign, tar.gz archives with any entries (unsafe ones included), and
// minisign signatures.
#include "update/UpdateSignature.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>

#include <archive.h>
#include <archive_entry.h>

// The secret half stays a file because minisign reads it by path; the public half is also kept
// parsed.
struct TestKey {
    QString secretPath;
    QString publicPath;
    UpdatePublicKey publicKey;
};

// Runs minisign; false with its output in *error on failure.
inline bool runMinisign(const QStringList &arguments, QString *error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("minisign"), arguments);
    // With its input closed, minisign reads end of file at a prompt instead of waiting there until
    // the time limit.
    process.closeWriteChannel();
    // The wait also fails when the program could not be started. The exit code means something
    // only after a normal exit, so that is tested first.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("minisign %1: %2").arg(arguments.join(u' '), QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

// A key pair without a password, as a developer would make with "minisign -G -W".
inline std::optional<TestKey> makeKey(const QString &folder, const QString &name, QString *error)
{
    TestKey key {folder + QLatin1Char('/') + name + QStringLiteral(".key"),
                 folder + QLatin1Char('/') + name + QStringLiteral(".pub"), {}};
    // Without a password, signFile can use the key unattended.
    if (!runMinisign({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"), key.publicPath,
                      QStringLiteral("-s"), key.secretPath},
                     error))
        return std::nullopt;
    QFile file(key.publicPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<UpdatePublicKey> parsed = UpdatePublicKey::parse(file.readAll());
    if (!parsed) {
        *error = QStringLiteral("minisign wrote a public key that does not parse");
        return std::nullopt;
    }
    key.publicKey = *parsed;
    return key;
}

// The text of a .minisig signature of file, whose trusted comment names version.
inline QByteArray signFile(const TestKey &key, const QString &file, const QString &version, QString *error)
{
    const QString signature = file + QStringLiteral(".minisig");
    // The signature covers the trusted comment too. Its wording is taken from UpdateSignature, so
    // the tests keep no copy of it.
    if (!runMinisign({QStringLiteral("-S"), QStringLiteral("-s"), key.secretPath, QStringLiteral("-m"), file,
                      QStringLiteral("-x"), signature, QStringLiteral("-t"), UpdateSignature::trustedCommentFor(version)},
                     error))
        return {};
    QFile text(signature);
    return text.open(QIODevice::ReadOnly) ? text.readAll() : QByteArray();
}

// One archive member. The executable flag counts for plain files only, and a folder's content is
// ignored.
struct TestEntry {
    enum class Kind { file, folder, symlink, hardlink };
    QByteArray path;
    Kind kind = Kind::file;
    QByteArray content; // the file's bytes, or the link's target
    bool executable = false;
};

// Writes entries, as they stand, into a gzip-compressed tar.
inline bool writeTarGz(const QString &path, const QList<TestEntry> &entries)
{
    archive *writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    // Restricted pax writes plain ustar headers and adds extended ones only where an entry needs
    // them.
    archive_write_set_format_pax_restricted(writer);
    bool ok = archive_write_open_filename(writer, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const TestEntry &item : entries) {
        if (!ok)
            break;
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.path.constData());
        switch (item.kind) {
        case TestEntry::Kind::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, item.executable ? 0755 : 0644);
            // The size stands in the tar header, ahead of the data, so it must be set before the
            // header is written.
            archive_entry_set_size(entry, item.content.size());
            break;
        case TestEntry::Kind::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
            break;
        case TestEntry::Kind::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink(entry, item.content.constData());
            break;
        case TestEntry::Kind::hardlink:
            // A hard link is a regular entry that names another member as its target; it carries
            // no data of its own.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_hardlink(entry, item.content.constData());
            break;
        }
        ok = archive_write_header(writer, entry) == ARCHIVE_OK;
        // Links and empty files end with their header. For the rest, a short write counts as a
        // failure, which stops the loop at the next entry.
        if (ok && item.kind == TestEntry::Kind::file && !item.content.isEmpty())
            ok = archive_write_data(writer, item.content.constData(), size_t(item.content.size())) == item.content.size();
        archive_entry_free(entry);
    }
    // Closing comes first in the condition so that it runs even after a failed entry. It writes
    // the end of the archive and can itself fail, for which the result is then false.
    ok = archive_write_close(writer) == ARCHIVE_OK && ok;
    archive_write_free(writer);
    return ok;
}
