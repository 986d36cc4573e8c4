#include "app/overlay/OverlayWindowController.h"

#include "shared/DebugLog.h"
#include "shared/MainThread.h"
#include "shared/NotificationCenter.h"
#include "platform/OverlayWindowPlatform.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QQuickView>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

// The pill's QML types, registered by the module's generated code when its
// object is linked in; a library's object nothing refers to is left out of a
// program, so the controller refers to it.
void qml_register_types_Parlino_Overlay();

namespace {

// How long each state stays before the pill hides by itself.
constexpr auto orderOutDelay = 200ms; // longer than the pill's fade-out
constexpr auto recordingTick = 1000ms;
constexpr auto noTargetDuration = 8000ms;
constexpr auto errorDuration = 3000ms;
constexpr auto cancelledDuration = 1000ms;
constexpr auto noSpeechDuration = 1500ms;
constexpr auto deviceSwitchedDuration = 2000ms;
constexpr auto suggestionDuration = 8000ms;
constexpr auto afterButtonDuration = 1000ms;
// Distance from the bottom of the usable screen to the bottom of the pill.
constexpr int pillGap = 12;

// How long a notice stays before the pill hides by itself.
std::chrono::milliseconds noticeDuration(OverlayState::Kind kind)
{
    switch (kind) {
    case OverlayState::Kind::error:
        return errorDuration;
    case OverlayState::Kind::cancelled:
        return cancelledDuration;
    case OverlayState::Kind::noSpeech:
        return noSpeechDuration;
    default:
        return deviceSwitchedDuration;
    }
}

QString flagText(std::optional<bool> flag)
{
    if (!flag)
        return QStringLiteral("none");
    return *flag ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

OverlayWindowController::OverlayWindowController(OverlayWindowPlatform &platform, TimerSource &clock,
                                                 QObject *parent)
    : QObject(parent),
      m_platform(platform),
      m_clock(clock),
      m_viewModel(new OverlayViewModel({.noTargetCopy = [this] { copyNoTargetText(); },
                                        .hotWordAdd = [this] { addHotWord(); },
                                        .hotWordCancel = [this] { cancelHotWord(); }},
                                       this))
{
    [[maybe_unused]] void (*volatile registration)() = &qml_register_types_Parlino_Overlay;
}

OverlayWindowController::~OverlayWindowController() = default;

QQuickView *OverlayWindowController::window()
{
    prepare();
    return m_window.get();
}

void OverlayWindowController::prepare()
{
    MainThread::expect(LogTags::overlay, "OverlayWindowController::prepare");
    if (m_window)
        return;
    m_window = std::make_unique<QQuickView>();
    m_platform.preparePanel(m_window.get());
    QSurfaceFormat format = m_window->format();
    format.setAlphaBufferSize(8);
    m_window->setFormat(format);
    m_window->setColor(Qt::transparent);
    m_window->setResizeMode(QQuickView::SizeRootObjectToView);
    m_window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_window->setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(m_viewModel)}});
    m_window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Parlino/Overlay/overlay/OverlayView.qml")));
    for (const QQmlError &error : m_window->errors())
        debugWarning(LogTags::overlay, QStringLiteral("QML: ") + error.toString());
    m_window->installEventFilter(this);
    connect(m_viewModel, &OverlayViewModel::pillWidthChanged, this, &OverlayWindowController::pillWidthChanged);
    positionWindow();
    // Mapped once, for its first frame: that sets up the graphics and the
    // scene, which stay when the panel is unmapped, so that a later show
    // only maps it and draws one frame. A mapped panel would draw whenever
    // another window animates, so it is unmapped while the pill is hidden.
    connect(m_window.get(), &QQuickWindow::frameSwapped, this, &OverlayWindowController::firstFrameDrawn,
            Qt::SingleShotConnection);
    m_window->show();
}

void OverlayWindowController::firstFrameDrawn()
{
    if (!m_shown)
        m_window->hide();
}

void OverlayWindowController::show(const OverlayState &state, std::optional<bool> isAskAI)
{
    MainThread::expect(LogTags::overlay, "OverlayWindowController::show");
    debugLog(LogTags::overlay, QStringLiteral("show(") + state.description() + QStringLiteral(", askAI=") + flagText(isAskAI)
             + QLatin1Char(')'));
    prepare();
    m_dismissTimer.reset();
    m_recordingTimer.reset();
    makeClickThrough();
    if (isAskAI)
        m_viewModel->setAskAIMode(*isAskAI);
    if (state.kind() == OverlayState::Kind::hidden)
        m_viewModel->setAskAIMode(false);
    m_viewModel->setState(state);

    QPointer<OverlayWindowController> self(this);
    switch (state.kind()) {
    case OverlayState::Kind::hidden:
    case OverlayState::Kind::success:
    case OverlayState::Kind::copied:
        m_dismissTimer = m_clock.schedule(orderOutDelay, false, [self] {
            if (self)
                self->orderOut();
        });
        m_viewModel->resetLevels();
        m_viewModel->setRecordingSeconds(0);
        break;
    case OverlayState::Kind::recording:
        positionWindow();
        orderFront(false);
        m_viewModel->setRecordingSeconds(0);
        m_recordingTimer = m_clock.schedule(recordingTick, true, [self] {
            if (self)
                self->m_viewModel->setRecordingSeconds(self->m_viewModel->recordingSeconds() + 1);
        });
        break;
    case OverlayState::Kind::processing:
        positionWindow();
        orderFront(false);
        break;
    case OverlayState::Kind::aiProcessing: {
        const QStringList &labels = OverlayViewModel::aiProcessingLabels();
        m_viewModel->setAiProcessingLabel(labels.at(int(QRandomGenerator::global()->bounded(qsizetype(labels.size())))));
        positionWindow();
        orderFront(false);
        break;
    }
    case OverlayState::Kind::noTarget:
    case OverlayState::Kind::notWhole:
        positionWindow();
        orderFront(true);
        dismissAfter(noTargetDuration);
        break;
    case OverlayState::Kind::error:
    case OverlayState::Kind::cancelled:
    case OverlayState::Kind::noSpeech:
    case OverlayState::Kind::deviceSwitched:
        positionWindow();
        orderFront(false);
        dismissAfter(noticeDuration(state.kind()));
        break;
    case OverlayState::Kind::hotWordSuggestion: {
        positionWindow();
        orderFront(true);
        // Letting a suggestion run out counts as declining it.
        m_dismissTimer = m_clock.schedule(suggestionDuration, false, [self] {
            if (self)
                self->m_viewModel->hotWordCancel();
        });
        break;
    }
    }
}

bool OverlayWindowController::showsDismissibleNotice() const
{
    const OverlayState::Kind kind = m_viewModel->state().kind();
    return kind == OverlayState::Kind::noTarget || kind == OverlayState::Kind::notWhole
        || kind == OverlayState::Kind::error;
}

bool OverlayWindowController::dismissNotice()
{
    MainThread::expect(LogTags::overlay, "OverlayWindowController::dismissNotice");
    if (!showsDismissibleNotice())
        return false;
    show(OverlayState::hidden(), std::nullopt);
    return true;
}

QRect OverlayWindowController::pillRect() const
{
    const int width = qRound(m_viewModel->pillWidth());
    const int bottom = m_frame.height() - qRound(m_viewModel->pillBottomInset());
    return QRect((m_frame.width() - width) / 2, bottom - pillHeight, width, pillHeight);
}

void OverlayWindowController::positionWindow()
{
    const std::optional<OverlayWindowPlatform::ScreenArea> area = m_platform.cursorScreen();
    if (!area)
        return;
    m_area = area;
    placeStrip(*area);
}

QRect OverlayWindowController::stripFrame(const OverlayWindowPlatform::ScreenArea &area) const
{
    // The pill's bottom sits pillGap above the bottom of the usable area, in
    // global coordinates, centred on the screen.
    const int pillBottom = area.available.y() + area.available.height() - pillGap;
    // A long pill makes the strip wider than its smallest.
    const int width = std::max(stripMinWidth, int(std::ceil(m_viewModel->pillWidth())) + 2 * stripInset);
    const int x = area.frame.x() + area.frame.width() / 2 - width / 2;
    return QRect(x, pillBottom + stripInset - stripHeight, width, stripHeight);
}

void OverlayWindowController::placeStrip(const OverlayWindowPlatform::ScreenArea &area)
{
    place(stripFrame(area), stripInset);
}

QRect OverlayWindowController::upcomingFrame() const
{
    const std::optional<OverlayWindowPlatform::ScreenArea> area = m_platform.cursorScreen();
    return area ? stripFrame(*area) : m_frame;
}

void OverlayWindowController::pillWidthChanged()
{
    // The strip grows and shrinks with the pill, on the same screen.
    if (m_area)
        placeStrip(*m_area);
}

void OverlayWindowController::place(const QRect &frame, qreal pillBottomInset)
{
    m_frame = frame;
    m_window->setGeometry(frame);
    m_viewModel->setPillBottomInset(pillBottomInset);
    updateRegions();
}

void OverlayWindowController::orderFront(bool interactive)
{
    m_viewModel->setCompositing(m_platform.hasCompositor());
    m_interactive = interactive;
    m_shown = true;
    updateRegions();
    // Swapped on the render thread; told on this one.
    connect(m_window.get(), &QQuickWindow::frameSwapped, this, &OverlayWindowController::frontFrameDrawn,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    m_window->show();
    m_window->raise(); // the panel stays under windows mapped after it
}

void OverlayWindowController::orderOut()
{
    m_shown = false;
    updateRegions();
    m_window->hide();
}

void OverlayWindowController::makeClickThrough()
{
    m_interactive = false;
    updateRegions();
}

void OverlayWindowController::updateRegions()
{
    const QRect pill = pillRect();
    if (!m_platform.setInputRegion(m_window.get(), m_interactive ? pill.adjusted(-hitMargin, -hitMargin, hitMargin, hitMargin)
                                                                : QRect()))
        debugWarning(LogTags::overlay, QStringLiteral("无法设置浮窗的点击区域"));
    // Hidden, the window shows nothing at all; without a compositor it shows
    // only the pill; with one, the whole window, transparent around the pill.
    const Clip clip = !m_shown ? Clip::nothing : m_viewModel->compositing() ? Clip::none : Clip::capsule;
    if (clip == Clip::capsule)
        m_platform.setVisibleCapsule(m_window.get(), pill);
    else if (clip == Clip::nothing && m_clip != Clip::nothing)
        m_platform.setVisibleNothing(m_window.get());
    else if (clip == Clip::none && m_clip != Clip::none)
        m_platform.setVisibleCapsule(m_window.get(), QRect());
    m_clip = clip;
}

bool OverlayWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window.get() || event->type() != QEvent::MouseButtonPress)
        return QObject::eventFilter(watched, event);
    // Only the pill and a margin around it answer clicks; the input region
    // already keeps the rest of the panel from receiving any.
    const QPointF at = static_cast<QMouseEvent *>(event)->position();
    const QRect area = pillRect().adjusted(-hitMargin, -hitMargin, hitMargin, hitMargin);
    if (!m_interactive || !area.contains(at.toPoint()))
        return true;
    debugLog(LogTags::hitTest, QStringLiteral("HIT point=(%1,%2) pillW=%3 rect=(%4, %5, %6, %7) → view found")
                 .arg(int(at.x()))
                 .arg(int(at.y()))
                 .arg(int(m_viewModel->pillWidth()))
                 .arg(area.x())
                 .arg(area.y())
                 .arg(area.width())
                 .arg(area.height()));
    return false;
}

void OverlayWindowController::dismissAfter(std::chrono::milliseconds delay)
{
    QPointer<OverlayWindowController> self(this);
    m_dismissTimer = m_clock.schedule(delay, false, [self] {
        if (self)
            self->show(OverlayState::hidden(), std::nullopt);
    });
}

void OverlayWindowController::copyNoTargetText()
{
    debugLog(LogTags::overlay, QStringLiteral("复制按钮被点击"));
    const OverlayState::Kind kind = m_viewModel->state().kind();
    if (kind != OverlayState::Kind::noTarget && kind != OverlayState::Kind::notWhole)
        return;
    QGuiApplication::clipboard()->setText(m_viewModel->state().text());
    makeClickThrough();
    m_dismissTimer.reset();
    dismissAfter(afterButtonDuration);
}

QVariantMap OverlayWindowController::suggestionInfo(const OverlayState &suggestion)
{
    // The pair the user answered travels with the answer: by the time an
    // observer runs, the correction monitor's queue may hold another one.
    QVariantMap info {{QStringLiteral("word"), suggestion.text()}};
    if (suggestion.wrong())
        info.insert(QStringLiteral("wrong"), *suggestion.wrong());
    return info;
}

void OverlayWindowController::addHotWord()
{
    const OverlayState suggestion = m_viewModel->state();
    if (suggestion.kind() != OverlayState::Kind::hotWordSuggestion)
        return;
    makeClickThrough();
    m_dismissTimer.reset();
    NotificationCenter::shared().post(Notifications::addHotWordSuggestion, suggestionInfo(suggestion));
    dismissAfter(afterButtonDuration);
}

void OverlayWindowController::cancelHotWord()
{
    const OverlayState suggestion = m_viewModel->state();
    if (suggestion.kind() != OverlayState::Kind::hotWordSuggestion)
        return;
    makeClickThrough();
    m_dismissTimer.reset();
    show(OverlayState::hidden(), std::nullopt);
    NotificationCenter::shared().post(Notifications::cancelHotWordSuggestion, suggestionInfo(suggestion));
}
