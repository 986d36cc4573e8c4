#include "account/LoginWindowController.h"

#include "account/LoginViewModel.h"
#include "platform/WindowFit.h"
#include "shared/DebugLog.h"
#include "shared/MainThread.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickView>
#include <QUrl>

namespace {

// "image://appicon/": the application's window icon.
class AppIconProvider : public QQuickImageProvider
{
public:
    AppIconProvider() : QQuickImageProvider(QQuickImageProvider::Pixmap) {}

    QPixmap requestPixmap(const QString &, QSize *size, const QSize &requestedSize) override
    {
        const QSize wanted = requestedSize.isValid() ? requestedSize : QSize(192, 192);
        const QPixmap pixmap = QGuiApplication::windowIcon().pixmap(wanted);
        if (size)
            *size = pixmap.size();
        return pixmap;
    }
};

} // namespace

LoginWindowController::LoginWindowController(AuthManager &auth, TimerSource &timers, QString resourceDir,
                                             QObject *parent)
    : QObject(parent), m_auth(auth), m_timers(timers), m_resourceDir(std::move(resourceDir))
{
}

LoginWindowController::~LoginWindowController() = default;

void LoginWindowController::build()
{
    m_window = std::make_unique<QQuickView>();
    m_viewModel = new LoginViewModel(m_auth, m_timers, m_window.get());
    m_window->setTitle(QStringLiteral("塔维"));
    m_window->setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_window->setColor(Qt::white);
    // The form keeps its designed size; the window shows it whole, scaled
    // down where the screen has less room.
    m_window->setResizeMode(QQuickView::SizeViewToRootObject);

    const QString logoFile = QDir(m_resourceDir).filePath(QStringLiteral("TAVI-Logo.png"));
    const bool hasLogo = QFileInfo(logoFile).isReadable();
    const QUrl logo = !hasLogo ? QUrl(QStringLiteral("image://appicon/"))
                      : logoFile.startsWith(QLatin1String(":/")) ? QUrl(QStringLiteral("qrc") + logoFile)
                                                                 : QUrl::fromLocalFile(logoFile);
    m_window->engine()->addImageProvider(QStringLiteral("appicon"), new AppIconProvider);
    m_window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_window->setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(m_viewModel)},
                                    {QStringLiteral("logoSource"), logo},
                                    {QStringLiteral("logoIsProductImage"), hasLogo}});
    m_window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Parlino/Login/LoginView.qml")));
    for (const QQmlError &error : m_window->errors())
        debugWarning(LogTags::login, QStringLiteral("QML: ") + error.toString());
    const WindowFit fit = WindowFit::forWindow(*m_window, QSize(width, height), true);
    m_window->contentItem()->setTransformOrigin(QQuickItem::TopLeft);
    m_window->contentItem()->setScale(fit.scale);
    fit.place(*m_window);
}

void LoginWindowController::showWindow()
{
    MainThread::expect(LogTags::login, "LoginWindowController::showWindow");
    if (!m_window)
        build();
    const bool appearing = !m_window->isVisible();
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
    // A window shown anew takes what is typed at once in its phone field; one
    // already open keeps the field the user is in.
    if (appearing && m_window->rootObject())
        QMetaObject::invokeMethod(m_window->rootObject(), "focusPhoneField");
}

void LoginWindowController::close()
{
    MainThread::expect(LogTags::login, "LoginWindowController::close");
    if (!m_window)
        return;
    m_window->close();
    // At the next turn of the event loop: the owner may call this from a
    // handler that the window's own form started.
    m_window.release()->deleteLater();
    m_viewModel = nullptr;
}
