#pragma once

// Collects, while it lives, the warnings that tell of work done on the wrong thread: Qt's own
// ("QObject::setParent: Cannot set parent, new parent is in a different thread", "Timers
// cannot be started from another thread", "Cannot create children for a parent that is in a
// different thread", ...), the test application's for widgets made or sent events off the GUI
// thread, and the client's checks at the places that build windows ("... outside the GUI
// thread"). Every message is passed on to the handler that was installed before.
//
//   CrossThreadWarnings warnings;
//   ... run in the background ...
//   EXPECT_EQ(warnings.texts(), QStringList{});

#include <QStringList>

class CrossThreadWarnings {
public:
    CrossThreadWarnings();
    ~CrossThreadWarnings();
    CrossThreadWarnings(const CrossThreadWarnings&) = delete;
    CrossThreadWarnings& operator=(const CrossThreadWarnings&) = delete;

    QStringList texts() const;
    void clear();
};
