/*
 * Puts a busy overlay over a form. TProgressPanel is a child of the form, sized to cover it, and
 * it watches the form's resize events to keep covering it with its fixed box centred.
 * TProgressPanelOverlay owns at most one such panel behind the engine's overlay interface. Ensure
 * must create the panel before Present does anything. Free hides the panel and schedules its
 * deletion, after which Ensure makes a new one.
 */
#include "window/ProgressPanel.h"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

TProgressPanel::TProgressPanel(QWidget* form) : QWidget(form)
{
    // The overlay paints no background of its own, so the form shows around the box.
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(form ? form->rect() : QRect());
    // A null form gives an empty panel that follows nothing.
    if (form) form->installEventFilter(this);

    FInner = new QWidget(this);
    FInner->setObjectName("innerPanel");
    // The box has a fixed 220 by 200 size, which the centring arithmetic uses.
    FInner->setFixedSize(220, 200);
    FInner->setAttribute(Qt::WA_StyledBackground);
    FInner->setStyleSheet("#innerPanel { background-color: #C0C0C0; border: none; border-radius: 10px; }");

    auto* layout = new QVBoxLayout(FInner);
    layout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    FIndicator = new QProgressBar(FInner);
    // A zero range turns the bar into an indeterminate busy indicator.
    FIndicator->setRange(0, 0);  // busy
    FIndicator->setTextVisible(false);
    FIndicator->setFixedSize(40, 40);
    layout->addWidget(FIndicator, 0, Qt::AlignHCenter);
    layout->addSpacing(10);
    FLbl = new QLabel("Working...", FInner);
    FLbl->setAlignment(Qt::AlignCenter);
    FLbl->setWordWrap(false);
    layout->addWidget(FLbl);
}

void TProgressPanel::Center(const QString& caption)
{
    // Geometry is taken again from the parent before centring. An 800 by 600 form puts the box at
    // 290, 200.
    if (parentWidget()) setGeometry(parentWidget()->rect());
    FInner->move(width() / 2 - FInner->width() / 2, height() / 2 - FInner->height() / 2);
    FIndicator->setVisible(true);
    FLbl->setText(caption);
    FLbl->setVisible(true);
}

QString TProgressPanel::caption() const { return FLbl->text(); }

bool TProgressPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Follow the form's size so the overlay keeps covering it.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        FInner->move(width() / 2 - FInner->width() / 2, height() / 2 - FInner->height() / 2);
    }
    // Events are only watched and passed on, never consumed.
    return QWidget::eventFilter(watched, event);
}

void TProgressPanelOverlay::Ensure(QWidget* form)
{
    // Only the first call creates a panel; later calls keep it on its first form. A panel
    // destroyed elsewhere leaves the guarded pointer null and is made again.
    if (!FPanel) FPanel = new TProgressPanel(form);
}

bool TProgressPanelOverlay::Present(const QString& caption, bool visible)
{
    if (!FPanel) return false;
    FPanel->Center(caption);
    if (visible) {
        FPanel->show();
        FPanel->raise();
        // The panel is raised above the form's other children, then the box within the panel.
        FPanel->innerPanel()->raise();
    } else {
        FPanel->hide();
    }
    return true;
}

QString TProgressPanelOverlay::Caption() const { return FPanel ? FPanel->caption() : QString(); }

void TProgressPanelOverlay::Free()
{
    if (FPanel) {
        FPanel->hide();
        // deleteLater defers the deletion to the event loop, while clearing the pointer at once
        // makes Exists report false immediately.
        FPanel->deleteLater();
        FPanel.clear();
    }
}
