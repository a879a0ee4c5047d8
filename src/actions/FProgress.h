#pragma once

// The small borderless form that shows how far an import without its dialog has come: a
// framed strip whose bar, in the app's main colour, the import widens as lines go in.

#include <QWidget>

class QFrame;
class TColorRect;

class TProgressForm : public QWidget {
    Q_OBJECT
public:
    // Centred on the parent's window (the main window), above every other window.
    explicit TProgressForm(QWidget* parent = nullptr);

    QFrame* Rectangle3;       // the frame
    TColorRect* Rectangle4;   // the bar inside it, 0 wide at first

protected:
    void showEvent(QShowEvent* event) override;
};
