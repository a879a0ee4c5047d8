#pragma once

// The application object of the program and of its tests. Qt cannot carry an exception through
// its event loop: one that leaves an event handler or a slot ends the program. This object is
// the last net under every event and slot of every thread: what reaches it is logged, told to
// the user, and the program runs on. Edges that can say better what failed catch first.

#include <QApplication>
#include <chrono>
#include <exception>

class TPelmoraApplication : public QApplication {
public:
    using QApplication::QApplication;
    // Logs the repeats still only counted.
    ~TPelmoraApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;
};

// An exception that reached an edge where nothing handles it: logged (errors.log and the rest,
// as LogError) and told to the user in an error box once the event in hand is done, one box at
// a time; different errors wait their turn. The same error again while its box waits or is
// open, or within the quiet period after its box closed or it last came, is only counted: the
// count is logged as its own line ("... (repeated N times)") once per quiet period, so a handler
// that fails on every tick gives one box and a line every quiet period. Safe on any thread;
// throws nothing.
void ReportUncaughtError(std::exception_ptr error) noexcept;

// Logs every count not logged yet and forgets the errors seen, so the next one is told again.
void FlushErrorRepeats() noexcept;
// The quiet period (10 s); tests shorten it.
void SetErrorQuietPeriod(std::chrono::milliseconds period);
