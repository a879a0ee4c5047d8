#pragma once

#include "engine/ProgressOverlay.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;

// The overlay shown while a request the user waits for runs: it covers its form,
// takes all mouse input and shows a silver box with a busy indicator and a caption.
class TProgressPanel : public QWidget {
    Q_OBJECT
public:
    explicit TProgressPanel(QWidget* form);

    // Centres the box and shows the caption.
    void Center(const QString& caption);
    QString caption() const;
    QWidget* innerPanel() const { return FInner; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* FInner;
    QProgressBar* FIndicator;
    QLabel* FLbl;
};

// The window's overlay (TMainForm.FProgress2) behind the engine's ProgressOverlay calls:
// created on demand, freed by whoever finishes the request.
class TProgressPanelOverlay : public IProgressOverlay {
public:
    void Ensure(QWidget* form) override;
    bool Present(const QString& caption, bool visible) override;
    bool Exists() const override { return FPanel; }
    QString Caption() const override;
    bool Visible() const override { return FPanel && FPanel->isVisible(); }
    void Free() override;

    TProgressPanel* current() const { return FPanel; }

private:
    QPointer<TProgressPanel> FPanel;
};
