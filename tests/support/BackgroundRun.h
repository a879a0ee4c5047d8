#pragma once

// The background run as the synchronisation thread does it, for tests of actions: from the
// action after `from`, screens and screen elements skipped, until an action stops or the list
// ends. Runs on a worker thread while the calling (main) thread keeps handling the hand-overs.

#include <QString>
#include <QStringList>

class TAppPanel;

// The text of an exception that ended the run, else empty. `visited` (when given) receives
// the names of the actions executed, in order.
QString RunInBackground(TAppPanel& panel, const QString& from, QStringList* visited = nullptr);
