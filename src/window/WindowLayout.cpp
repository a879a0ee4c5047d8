/*
 * Decides the main window's size from TScreenSettings and applies it. PlanWindow is pure: it
 * chooses full screen, a custom resolution, the design size (maximised when it reaches the screen)
 * or a scaled design size. InitScreen stores the design size in ScreenScaling, applies the plan to
 * the window and then reads the panel's size as the display size, so the window must be resized
 * first. ToolbarLayout and LayoutToolbar place four buttons at fixed steps leftwards from the
 * toolbar's right edge.
 */
#include "window/WindowLayout.h"

#include "engine/ScreenScaling.h"

#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <optional>

// ---- the window ----

namespace {
// "800x600": the integers before and after the first "x"; nothing when either is not a
// positive integer.
std::optional<QSize> ParseResolution(const QString& text)
{
    // Only the first "x" splits the text. "800x600x2" leaves "600x2" as the height, which fails
    // toInt, so no size results. " 800 x 600 " parses once trimmed.
    const qsizetype x = text.indexOf(QLatin1Char('x'));
    if (x < 0) return std::nullopt;
    bool okW = false, okH = false;
    const int w = text.left(x).trimmed().toInt(&okW);
    const int h = text.mid(x + 1).trimmed().toInt(&okH);
    if (!okW || !okH || w <= 0 || h <= 0) return std::nullopt;
    return QSize(w, h);
}
}  // namespace

TWindowPlan PlanWindow(float width, float height, const TScreenSettings& settings, QSize screenSize)
{
    TWindowPlan plan;
    // Full screen overrides both the scale and any custom resolution.
    if (settings.FullScreenMode) {
        plan.fullScreen = true;
        plan.maximized = true;
        return plan;
    }
    // Any ScaleForm below 2, including zero or negative values, means no scaling. In that case a
    // readable custom resolution takes precedence over the design size.
    if (settings.ScaleForm < 2) {
        if (!settings.CustomResolution.isEmpty()) {
            if (const std::optional<QSize> r = ParseResolution(settings.CustomResolution)) {
                plan.size = *r;
                return plan;
            }
            // An unreadable resolution setting falls back to the design size.
        }
        plan.size = QSize(qRound(width), qRound(height));
        // The window is maximised when the design size reaches the screen in either dimension. A
        // window without a screen passes a default QSize, whose width and height are -1, so it is
        // always maximised.
        if (width >= float(screenSize.width()) || height >= float(screenSize.height()))
            plan.maximized = true;
        return plan;
    }
    // For example, a 320x240 design with ScaleForm 3 gives 960x720. No maximising is applied,
    // whatever the screen size.
    plan.size = QSize(qRound(width * float(settings.ScaleForm)), qRound(height * float(settings.ScaleForm)));
    return plan;
}

void InitScreen(QWidget* window, QWidget* panel, float width, float height,
                const TScreenSettings& settings)
{
    // The design size is stored even when there is no window.
    ScreenScaling().SetDesignSize(width, height);
    if (window) {
        const QSize screenSize = window->screen() ? window->screen()->geometry().size() : QSize();
        const TWindowPlan plan = PlanWindow(width, height, settings, screenSize);
        if (plan.fullScreen) {
            window->setWindowTitle(QString());
            // Changing the flags of a shown window hides it: it is shown again afterwards.
            const bool shown = window->isVisible();
            window->setWindowFlag(Qt::FramelessWindowHint, true);
            // Without a window manager (a kiosk's bare X session) nobody acts on the state:
            // the window takes the screen's free area itself.
            if (QScreen* screen = window->screen()) window->setGeometry(screen->availableGeometry());
            window->setWindowState(window->windowState() | Qt::WindowMaximized);
            if (shown && !window->isVisible()) window->show();
        } else {
            // A maximised state left from an earlier call is cleared, so that the plan's size
            // takes effect; the state is set again below only if the plan asks for it.
            window->setWindowState(window->windowState() & ~Qt::WindowMaximized);
            window->resize(plan.size);
            if (plan.maximized) window->setWindowState(window->windowState() | Qt::WindowMaximized);
        }
        // Activating the layout resizes the children now, so the panel's size read below reflects
        // the new window size.
        if (window->layout()) window->layout()->activate();
    }
    // The display size is whatever the panel measures at this moment; a null panel leaves it
    // unchanged.
    if (panel) ScreenScaling().SetDisplaySize(float(panel->width()), float(panel->height()));
}

// ---- toolbar ----

TToolbarLayout ToolbarLayout(int toolbarWidth)
{
    // For a width of 400, the positions are exit 364, info 324, new version 284 and backup 244. A
    // toolbar narrower than 156 puts the backup button at a negative x.
    TToolbarLayout l;
    l.exitX = toolbarWidth - 36;
    l.infoX = l.exitX - 40;
    l.newVersionX = l.infoX - 40;
    l.backupX = l.newVersionX - 40;
    return l;
}

void LayoutToolbar(const QWidget* toolbar, QWidget* exitButton, QWidget* infoButton,
                   QWidget* newVersionButton, QWidget* backupButton)
{
    if (!toolbar) return;
    const TToolbarLayout l = ToolbarLayout(toolbar->width());
    // Only x changes; each button keeps its y, and a null button is skipped.
    const auto place = [](QWidget* w, int x) {
        if (w) w->move(x, w->y());
    };
    place(exitButton, l.exitX);
    place(infoButton, l.infoX);
    place(newVersionButton, l.newVersionX);
    place(backupButton, l.backupX);
}
