#pragma once

#include "shared/TimerSource.h"
#include "app/overlay/OverlayState.h"
#include "app/overlay/OverlayViewModel.h"
#include "platform/OverlayWindowPlatform.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>
#include <optional>

class QQuickView;

// The floating pill near the bottom of the screen under the mouse pointer.
// One per process; it owns a frameless, always-on-top panel around the pill
// that never takes the keyboard focus, is unmapped while the pill is hidden
// (keeping its scene and graphics), and lets clicks through except on the
// pill while the pill offers buttons.
// Main thread only.
class OverlayWindowController : public QObject
{
    Q_OBJECT
public:
    // The panel is a strip around the pill: at least 420 wide, wider when
    // the pill and the room around it need more.
    static constexpr int stripMinWidth = 420;
    static constexpr int stripHeight = 78;
    static constexpr int pillHeight = 38;
    // Room between the pill and the strip's bottom, top and sides, for the
    // halo, the shadow and the Ask AI glow.
    static constexpr int stripInset = 20;
    // How far around the pill clicks still reach it.
    static constexpr int hitMargin = 8;

    OverlayWindowController(OverlayWindowPlatform &platform, TimerSource &clock, QObject *parent = nullptr);
    ~OverlayWindowController() override;

    // Switches the pill to state with the timers that belong to it. isAskAI
    // sets the Ask AI look; none keeps it; hidden always clears it.
    void show(const OverlayState &state, std::optional<bool> isAskAI);

    // Builds the panel's window and loads its scene ahead of the first show:
    // that costs a graphics set-up, which the first dictation should not wait for.
    void prepare();

    OverlayViewModel *viewModel() const { return m_viewModel; }
    QQuickView *window();
    bool isInteractive() const { return m_interactive; }
    // A notice that waits to be read is on show: a text that found no field,
    // or an error. Escape dismisses it, hiding the pill; false without one.
    bool showsDismissibleNotice() const;
    bool dismissNotice();
    // False once the pill has faded out and the panel is unmapped.
    bool isShowing() const { return m_shown; }
    // Where the panel was placed, in global coordinates.
    QRect frame() const { return m_frame; }
    // Where the panel would be placed if the pill showed now.
    QRect upcomingFrame() const;
    // The pill in panel coordinates, as placed now.
    QRect pillRect() const;

signals:
    // The panel drew its first frame after the pill came to the front.
    void frontFrameDrawn();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void positionWindow();
    void place(const QRect &frame, qreal pillBottomInset);
    void placeStrip(const OverlayWindowPlatform::ScreenArea &area);
    QRect stripFrame(const OverlayWindowPlatform::ScreenArea &area) const;
    void pillWidthChanged();
    void orderFront(bool interactive);
    void orderOut();
    void firstFrameDrawn();
    void makeClickThrough();
    void updateRegions();
    void dismissAfter(std::chrono::milliseconds delay);
    void copyNoTargetText();
    // "word" and, when the suggestion has one, "wrong": the pair answered.
    static QVariantMap suggestionInfo(const OverlayState &suggestion);
    // The answers to the suggestion on the pill; nothing without one.
    void addHotWord();
    void cancelHotWord();

    OverlayWindowPlatform &m_platform;
    TimerSource &m_clock;
    std::unique_ptr<QQuickView> m_window;
    OverlayViewModel *m_viewModel;
    std::unique_ptr<Timer> m_recordingTimer;
    std::unique_ptr<Timer> m_dismissTimer;
    QRect m_frame;
    bool m_interactive = false;
    // The screen the strip was placed on.
    std::optional<OverlayWindowPlatform::ScreenArea> m_area;
    bool m_shown = false; // the pill is ordered front
    enum class Clip { none, capsule, nothing };
    Clip m_clip = Clip::none; // what the window's visible region is cut to
};
