/*
 * Gives a dialog room at its bottom. Make adds the height to the bottom contents margin, lifts a
 * fixed height, grows the dialog and keeps its frame inside the screen's free area, and records
 * how far it grew and rose. Release undoes these changes from the recorded values. Make releases
 * any earlier room first, and a second call with the same dialog and height does nothing.
 */
#include "window/DialogRoom.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <algorithm>

namespace {

void AddBottomMargin(QWidget& dialog, int added)
{
    QMargins margins = dialog.contentsMargins();
    margins.setBottom(margins.bottom() + added);
    dialog.setContentsMargins(margins);
    // Activating applies the new margin to the layout at once, before the dialog is resized.
    if (dialog.layout()) dialog.layout()->activate();
}

}  // namespace

void TDialogRoom::Make(QWidget& dialog, int height)
{
    if (FDialog == &dialog && FHeight == height) return;
    Release();
    FDialog = &dialog;
    FHeight = height;
    FMinHeight = dialog.minimumHeight();
    FMaxHeight = dialog.maximumHeight();
    FLifted = FMinHeight == FMaxHeight;
    if (FLifted) {
        // Zero leaves the least height to the layout again, when the dialog has one.
        dialog.setMinimumHeight(0);
        dialog.setMaximumHeight(QWIDGETSIZE_MAX);
    }
    const int before = dialog.height();
    const int top = dialog.y();
    AddBottomMargin(dialog, height);

    const QScreen* screen = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen();
    const QRect free = screen ? screen->availableGeometry() : QRect();
    const int frame = dialog.frameGeometry().height() - dialog.height();
    // Example: a dialog 400 high with a room of 200, on a free area 700 high with a 30 frame, gets
    // min(600, 670), which is 600.
    int wanted = before + height;
    if (free.isValid()) wanted = std::min(wanted, free.height() - frame);
    dialog.resize(dialog.width(), std::max(wanted, dialog.minimumHeight()));
    // On the screen from its title to the keyboard's bottom row.
    if (free.isValid()) {
        // This is the frame's top that puts its bottom edge on the free area's last row.
        const int lowest = free.bottom() + 1 - dialog.frameGeometry().height();
        dialog.move(dialog.x(), std::max(free.top(), std::min(dialog.y(), lowest)));
    }
    FGrown = dialog.height() - before;
    FRaised = top - dialog.y();
}

void TDialogRoom::Release()
{
    if (FDialog) {
        QWidget& dialog = *FDialog;
        // This is computed first, while the dialog still has its grown height.
        const int height = dialog.height() - FGrown;
        AddBottomMargin(dialog, -FHeight);
        if (FLifted) {
            dialog.setMinimumHeight(FMinHeight);
            dialog.setMaximumHeight(FMaxHeight);
        }
        dialog.resize(dialog.width(), height);
        dialog.move(dialog.x(), dialog.y() + FRaised);
    }
    FDialog = nullptr;
    FHeight = FGrown = FRaised = 0;
    FLifted = false;
}
