#pragma once

// Every window the program shows besides its main window (dialogs, forms, tool windows) lies
// whole on the screen: where its owner or Qt put it (centred on the main window) when the
// screen allows it, else moved onto the screen, and no larger than the screen. Its keyboard's
// room is made on the screen too (TDialogRoom).

#include <QObject>

class QWidget;

class TOnScreen : public QObject {
public:
    // Watches the windows while the main window lives.
    explicit TOnScreen(QWidget* main);

    // Moves (and if need be shrinks) the window onto the screen its middle is on.
    static void Fit(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* FMain;
};
