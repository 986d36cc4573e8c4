#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class Settings;
class UpdateReadiness;

// The sidebar's data: the version label, the update-ready capsule and its
// install alert, the mascot picture, and the hot-key tip.
class SidebarViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main window model makes it")
    Q_PROPERTY(QString versionLabel READ versionLabel CONSTANT)
    Q_PROPERTY(bool updateReady READ updateReady NOTIFY updateChanged)
    Q_PROPERTY(QString updateAlertMessage READ updateAlertMessage NOTIFY updateChanged)
    // The mascot picture, or an empty URL when none can be found.
    Q_PROPERTY(QUrl mascotSource READ mascotSource CONSTANT)
    Q_PROPERTY(QString hotKeyName READ hotKeyName NOTIFY hotKeyNameChanged)

public:
    // resourceDir holds "DoduZodiCat.svg" and, as fall-back, "TAVI-Logo.png".
    SidebarViewModel(UpdateReadiness &update, Settings &settings, const QString &version,
                     const QString &resourceDir = QStringLiteral(":/"), QObject *parent = nullptr);

    // "v " and the version, or "v ?" when the version is unknown.
    QString versionLabel() const;
    bool updateReady() const;
    QString updateAlertMessage() const;
    QUrl mascotSource() const { return m_mascot; }
    QString hotKeyName() const;

    // The user confirmed the install alert.
    Q_INVOKABLE void installUpdate();

signals:
    void updateChanged();
    void hotKeyNameChanged();

private:
    UpdateReadiness &m_update;
    Settings &m_settings;
    QString m_version;
    QUrl m_mascot;
};
