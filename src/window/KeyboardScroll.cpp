#include "window/KeyboardScroll.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <algorithm>

namespace {

// The scroll box whose view holds the editor; none when the editor lies in none.
QAbstractScrollArea* ScrollBoxOf(QWidget* editor)
{
    for (QWidget* w = editor->parentWidget(); w && !w->isWindow(); w = w->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w); area && area->viewport()->isAncestorOf(editor))
            return area;
    return nullptr;
}

// Qt keeps a box's viewport margins for its subclasses; the room is such a margin.
struct TViewportMargins : QAbstractScrollArea {
    static QMargins Get(const QAbstractScrollArea& area) { return (area.*&TViewportMargins::viewportMargins)(); }
    static void Set(QAbstractScrollArea& area, const QMargins& margins)
    {
        const auto set = static_cast<void (QAbstractScrollArea::*)(const QMargins&)>(&TViewportMargins::setViewportMargins);
        (area.*set)(margins);
    }
};

}  // namespace

void TKeyboardScroll::Make(QWidget* editor, const QWidget& keyboard)
{
    QAbstractScrollArea* area = editor ? ScrollBoxOf(editor) : nullptr;
    if (area != FArea) Release();
    if (!area) return;

    // The part of the box under the keyboard becomes the room.
    QMargins margins = TViewportMargins::Get(*area);
    margins.setBottom(margins.bottom() - FAdded);
    const int keyboardTop = area->mapFromGlobal(keyboard.mapToGlobal(QPoint(0, 0))).y();
    const int covered = std::max(0, area->height() - area->frameWidth() - keyboardTop);
    // A box that the keyboard covers up to the editor's height leaves it no place.
    const int shown = keyboardTop - margins.top() - area->frameWidth();
    if (covered > 0 && shown < editor->height()) {
        Release();
        return;
    }
    FArea = area;
    if (covered != FAdded) {
        margins.setBottom(margins.bottom() + covered);
        TViewportMargins::Set(*area, margins);
        FAdded = covered;
    }

    // The whole editor, not only its caret as QScrollArea::ensureWidgetVisible would.
    const QRect place(editor->mapTo(area->viewport(), QPoint(0, 0)), editor->size());
    QScrollBar* bar = area->verticalScrollBar();
    if (place.bottom() >= area->viewport()->height()) bar->setValue(bar->value() + place.bottom() + 1 - area->viewport()->height());
    if (place.top() < 0) bar->setValue(bar->value() + place.top());
}

void TKeyboardScroll::Release()
{
    if (FArea && FAdded != 0) {
        QMargins margins = TViewportMargins::Get(*FArea);
        margins.setBottom(std::max(0, margins.bottom() - FAdded));
        TViewportMargins::Set(*FArea, margins);
    }
    FArea = nullptr;
    FAdded = 0;
}
