#pragma once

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

// The one overlay of the window (TMainForm.FProgress2): created on demand, freed by
// whoever finishes the request.
namespace ProgressOverlay {
TProgressPanel* current();
TProgressPanel* ensure(QWidget* form);
void free();
}
