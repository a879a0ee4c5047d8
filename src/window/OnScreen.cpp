/*
 * Keeps every top-level window other than the main one on the screen. An application-wide event
 * filter catches each such window as it is shown and passes it to Fit. Fit shrinks the window to
 * the screen's free area if it is too large, then moves it inside. Fit can also be called directly
 * for a single window.
 */
#include "window/OnScreen.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

TOnScreen::TOnScreen(QWidget* main) : QObject(main), FMain(main)
{
    // Filtering the whole application, not one widget, is what catches windows created anywhere.
    // The filter is parented to the main window, so it is destroyed with it.
    qApp->installEventFilter(this);
}

void TOnScreen::Fit(QWidget& window)
{
    // The screen under the frame's middle decides. When the middle is off every screen, the
    // window's own screen is used. With neither, nothing changes.
    const QScreen* screen = QGuiApplication::screenAt(window.frameGeometry().center());
    if (!screen) screen = window.screen();
    if (!screen) return;
    const QRect free = screen->availableGeometry();
    // The decoration is the frame size minus the client size. The size checks use frame against
    // free area, but resize takes client sizes, hence the subtraction.
    const QSize frame = window.frameGeometry().size() - window.size();
    if (window.width() + frame.width() > free.width() || window.height() + frame.height() > free.height())
        window.resize(std::min(window.width(), free.width() - frame.width()),
                      std::min(window.height(), free.height() - frame.height()));
    // The frame is read again after a possible resize. For x, with a free area of 0..1919 and a
    // frame at 1500 that is 800 wide: min(1500, 1120) = 1120, then max(0, 1120) = 1120.
    const QRect outer = window.frameGeometry();
    // Left and top last: a window still larger than the screen keeps its title in sight.
    const int x = std::max(free.left(), std::min(outer.left(), free.right() + 1 - outer.width()));
    const int y = std::max(free.top(), std::min(outer.top(), free.bottom() + 1 - outer.height()));
    if (QPoint(x, y) != outer.topLeft()) window.move(x, y);
}

bool TOnScreen::eventFilter(QObject* watched, QEvent* event)
{
    // After the window's own placing (its show event reads a kept place) and Qt's.
    if (event->type() != QEvent::ShowToParent || !watched->isWidgetType()) return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow() || window == FMain) return false;
    const Qt::WindowType type = window->windowType();
    // Only these window kinds are fitted; popups, tooltips and other types pass unmoved. Returning
    // false never consumes the event.
    if (type == Qt::Dialog || type == Qt::Window || type == Qt::Tool || type == Qt::Sheet) Fit(*window);
    return false;
}
