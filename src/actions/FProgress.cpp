/*
 * Lays out the progress strip at fixed positions, a boxed frame inset by 8 px holding a bar that
 * others widen, and centres the form on its owner's window when it is shown.
 */
#include "actions/FProgress.h"

#include "elements/ActionOutput.h"
#include "engine/PelmoraClassesGlobals.h"

#include <QFrame>

TProgressForm::TProgressForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("ProgressForm"));
    resize(513, 38);
    Rectangle3 = new QFrame(this);
    Rectangle3->setFrameShape(QFrame::Box);
    // 513 by 38 less 8 px on every side gives a 497 by 22 frame.
    Rectangle3->setGeometry(8, 8, width() - 16, height() - 16);
    Rectangle4 = new TColorRect(Pelmora::MainColor, Rectangle3);
    // The bar starts 0 wide and takes the frame's full height.
    Rectangle4->setGeometry(0, 0, 0, Rectangle3->height());
}

void TProgressForm::showEvent(QShowEvent* event)
{
    // The form is moved before the base showEvent runs; without a parent it stays where it was
    // placed.
    if (QWidget* owner = parentWidget()) {
        const QRect area = owner->window()->frameGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    QWidget::showEvent(event);
}
