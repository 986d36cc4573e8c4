#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

// Whether someone has used a window lately: `recent` is true from the
// window's last key, pointer or wheel event (or its activation) until
// `idleAfter` milliseconds pass without another. It starts true, as a window
// that has just appeared is being looked at. Views use it to rest decorations
// that would otherwise draw frames for nobody. Main thread only.
class InputActivity : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(int idleAfter READ idleAfter WRITE setIdleAfter NOTIFY idleAfterChanged)
    Q_PROPERTY(bool recent READ recent NOTIFY recentChanged)
public:
    explicit InputActivity(QObject *parent = nullptr);

    QWindow *window() const { return m_window; }
    void setWindow(QWindow *window);
    int idleAfter() const { return m_idleAfter; }
    void setIdleAfter(int ms);
    bool recent() const { return m_recent; }

signals:
    void windowChanged();
    void idleAfterChanged();
    void recentChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void noteInput();
    void checkIdle();
    void setRecent(bool recent);

    QPointer<QWindow> m_window;
    int m_idleAfter = 30000;
    bool m_recent = true;
    QElapsedTimer m_sinceInput;
    QTimer m_idleCheck;
};
