#pragma once

// A key's release reaches only the control that received its press. A key whose press closed
// a dialog, or moved the focus on, is let go over whatever came after it, and that must not
// act on a key it never saw: Enter that closes the exit password dialog would otherwise log in
// on the login panel below it, and Enter that closes a message would finish the input behind.

#include <QHash>
#include <QObject>
#include <QPointer>

class QEvent;
class QWidget;

class TKeyReleaseFilter : public QObject {
public:
    explicit TKeyReleaseFilter(QObject* parent) : QObject(parent) {}

    // Puts a filter owned by owner in front of the application's event filters (the latest
    // installed sees events first).
    static TKeyReleaseFilter* Install(QObject* owner);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A key event goes to the focused control first, then, while none takes it, to its
    // parents; other key events may come in between (a dialog opened by the press).
    struct TDelivery {
        const QEvent* event = nullptr;
        QPointer<QWidget> receiver;  // the first
        bool dropped = false;
    };
    // Per key: its last press and its last release.
    QHash<int, TDelivery> FPresses;
    QHash<int, TDelivery> FReleases;
};
