#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class UpdateManager;

// The about block at the foot of the settings page: the version and one
// button that follows the update service: it starts a check, shows a check
// or a download running, and once a release is ready asks to install it.
// Main thread only.
class AboutUpdateModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings view model makes it")
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY updateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY updateChanged)
    Q_PROPERTY(bool showAboutUpdateConfirm READ showAboutUpdateConfirm NOTIFY confirmChanged)
    Q_PROPERTY(QString confirmMessage READ confirmMessage NOTIFY updateChanged)

public:
    // version: the application's version; empty when it is not known.
    AboutUpdateModel(UpdateManager &update, QString version, QObject *parent = nullptr);

    QString versionText() const;
    QString buttonLabel() const;
    bool busy() const;
    bool showAboutUpdateConfirm() const { return m_showConfirm; }
    QString confirmMessage() const;

    // The button: opens the confirmation when a release is ready, else checks.
    Q_INVOKABLE void press();
    // The confirmation's answers.
    Q_INVOKABLE void install();
    Q_INVOKABLE void later();

signals:
    void updateChanged();
    void confirmChanged();

private:
    void setShowConfirm(bool show);

    UpdateManager &m_update;
    const QString m_version;
    bool m_showConfirm = false;
};
