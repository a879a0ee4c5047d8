#pragma once

// The application object of the program and of its tests. Qt cannot carry an exception through
// its event loop: one that leaves an event handler or a slot ends the program. This object is
// the last net under every event and slot of every thread: what reaches it is logged, told to
// the user, and the program runs on. Edges that can say better what failed catch first.

#include <QApplication>
#include <exception>

class TPelmoraApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override;
};

// An exception that reached an edge where nothing handles it: logged (errors.log and the rest,
// as LogError) and told to the user in an error box once the event in hand is done. While that
// box is open, further ones are only logged. Safe on any thread; throws nothing.
void ReportUncaughtError(std::exception_ptr error) noexcept;
