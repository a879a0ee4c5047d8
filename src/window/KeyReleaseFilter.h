#pragma once

// A key's release reaches only the control that received its press. A key whose press closed
// a dialog, or moved the focus on, is let go over whatever came after it, and that must not
// act on a key it never saw: Enter that closes the exit password dialog would otherwise log in
// on the login panel below it, and Enter that closes a message would finish the input behind.
//
// Every key the window system delivers enters through a window, once, before it is handed to
// the control it is meant for; that is where a press is recorded and its release decided, one
// delivery at a time, whatever the address of the event. The record is the control the press
// went to, forgotten once its release is decided. Events the program sends straight to a
// control are its own and pass.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>

class QEvent;
class QWindow;

class TKeyReleaseFilter : public QObject {
public:
    explicit TKeyReleaseFilter(QObject* parent) : QObject(parent) {}

    // Puts a filter owned by owner in front of the application's event filters (the latest
    // installed sees events first).
    static TKeyReleaseFilter* Install(QObject* owner);

    // Told the key (Qt's code) of every release that was kept from a control.
    std::function<void(int key)> OnReleaseKept;

    // The control a key delivered to the window now goes to, as the window hands it on.
    static QObject* KeyReceiver(QWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Per key: where its press went, while its release is still to come.
    QHash<int, QPointer<QObject>> FPresses;
};
