/*
 * Answers each lid query with fresh, blocking reads and caches nothing. A bus answer, open or
 * closed, is final; only an empty optional, meaning unknown, sends the query on to the button
 * files.
 */
#include "platform/linux/UPowerLidState.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>

namespace {

const QString upowerService = QStringLiteral("org.freedesktop.UPower");
const QString upowerPath = QStringLiteral("/org/freedesktop/UPower");
// A hung bus must not stall a device evaluation for long.
constexpr int busTimeoutMs = 500;

// Empty on a bus error, a timeout or a value that is not a boolean, so callers can tell unknown
// from false.
std::optional<bool> readUPowerBool(const QString &property)
{
    QDBusMessage call = QDBusMessage::createMethodCall(upowerService, upowerPath,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << upowerService << property;
    const QDBusReply<QDBusVariant> reply = QDBusConnection::systemBus().call(call, QDBus::Block, busTimeoutMs);
    if (!reply.isValid() || reply.value().variant().typeId() != QMetaType::Bool)
        return std::nullopt;
    return reply.value().variant().toBool();
}

} // namespace

UPowerLidState::UPowerLidState(QString procLidFolder) : m_procLidFolder(std::move(procLidFolder)) {}

bool UPowerLidState::isLidClosed()
{
    // Tests whether there is an answer, not its value: a reported false returns here too.
    if (const std::optional<bool> closed = upowerLidClosed())
        return *closed;
    return procLidClosed();
}

std::optional<bool> UPowerLidState::upowerLidClosed() const
{
    if (!QDBusConnection::systemBus().isConnected())
        return std::nullopt;
    // A timeout here ends the query, so a hung bus costs one 500 ms wait, not two.
    const std::optional<bool> present = readUPowerBool(QStringLiteral("LidIsPresent"));
    if (!present)
        return std::nullopt;
    // Without a lid the answer is a definite open, not unknown.
    if (!*present)
        return false;
    return readUPowerBool(QStringLiteral("LidIsClosed"));
}

bool UPowerLidState::procLidClosed() const
{
    // Each file reads like "state:      closed".
    const QDir folder(m_procLidFolder);
    // One closed button is enough; a missing folder lists nothing and an unreadable file is
    // skipped.
    for (const QString &button : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile state(folder.filePath(button + QStringLiteral("/state")));
        if (state.open(QIODevice::ReadOnly) && state.readAll().contains("closed"))
            return true;
    }
    return false;
}

std::unique_ptr<LidState> LidState::create()
{
    return std::make_unique<UPowerLidState>();
}
