#include "engine/FingerScroll.h"

#include "engine/FingerPress.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QScroller>
#include <QStyleHints>

namespace {

bool Moving(const QScroller* scroller)
{
    return scroller->state() == QScroller::Dragging || scroller->state() == QScroller::Scrolling;
}

}  // namespace

TFingerScroll::TFingerScroll(QObject* parent) : QObject(parent), FPress(new TFingerPress(this))
{
    // A finger held still for a menu moves no content.
    FPress->OnHeld = [this] {
        if (FArea) QScroller::scroller(FArea->viewport())->stop();
    };
}

QAbstractScrollArea* TFingerScroll::AreaOf(QWidget* control, const QWidget* window)
{
    for (QWidget* w = control; w && w != window; w = w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget());
        // The box's own bars and corner widgets are not its content.
        if (area && area->viewport() == w) return area;
    }
    return nullptr;
}

void TFingerScroll::Press(QAbstractScrollArea* area, QWidget* control, QPointF global, quint64 time)
{
    Cancel();
    FArea = area;
    FFrom = global;
    // Item views move by whole items unless told: a flick moves by pixels.
    if (auto* view = qobject_cast<QAbstractItemView*>(area)) {
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    }
    QScroller* scroller = QScroller::scroller(area->viewport());
    // A finger that stops a flick only stops it.
    FDragged = Moving(scroller);
    // A touch whose end went to a menu left the scroller where that touch was.
    if (scroller->state() == QScroller::Pressed) scroller->stop();
    if (!FDragged) FPress->Down(control, global, time);
    Follow(QScroller::InputPress, global, time);
}

void TFingerScroll::Move(QPointF global, quint64 time)
{
    if (!FArea || FPress->Held()) return;
    if ((global - FFrom).manhattanLength() > QApplication::styleHints()->startDragDistance()) FDragged = true;
    Follow(QScroller::InputMove, global, time);
}

void TFingerScroll::Release(QPointF global, quint64 time)
{
    if (!FArea) return;
    // The rest of a touch that opened a menu is the menu's: nothing scrolls, nothing is clicked.
    if (FPress->Held()) QScroller::scroller(FArea->viewport())->stop();
    else Follow(QScroller::InputRelease, global, time);
    FPress->Up();
    FArea = nullptr;
}

void TFingerScroll::Cancel()
{
    FPress->Cancel();
    if (FArea) QScroller::scroller(FArea->viewport())->stop();
    FArea = nullptr;
}

void TFingerScroll::Follow(int input, QPointF global, quint64 time)
{
    QWidget* viewport = FArea->viewport();
    QScroller* scroller = QScroller::scroller(viewport);
    scroller->handleInput(QScroller::Input(input), viewport->mapFromGlobal(global), qint64(time));
    if (Moving(scroller)) FDragged = true;
    if (FDragged) FPress->Cancel();
}
