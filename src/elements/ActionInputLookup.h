#pragma once

// The input's choice lists: the drop-down list filled from a search each time it runs, and
// the lookup list fetched from a table (local, direct database or data server) while the
// user types. The focus stays in the edit while a list is open; Up, Down, Enter and Escape
// go to the list.

#include <QFrame>
#include <QPointer>
#include <QStringList>

class QListWidget;
class TActionInput;
class TAppPanel;
class TPelTable;

// The list under an input. It never takes the focus.
class TDropDownPopup : public QFrame {
    Q_OBJECT
public:
    explicit TDropDownPopup(TActionInput& input);

    QListWidget* List() const { return FList; }
    // Shows the texts under the input, height rows high (at least one row), the first selected.
    void Open(const QStringList& texts, int height);
    void SetTexts(const QStringList& texts);

    // Lookups asked for while one was running; the last text is looked up once it ends.
    bool FLookupRunning = false;
    bool FLookupPending = false;

private:
    QListWidget* FList;
};

// The input's drop-down or lookup list is shown: typing then only looks up, and the change
// jump and auto-next wait for the choice.
bool IsDropDownListOpen(const TActionInput& input);

// Where a lookup table's rows come from.
enum class TLookupRoute { lrLocal, lrDirect, lrServer };
TLookupRoute LookupRoute(const TPelTable& table);

// At most this many entries per lookup.
constexpr int LookupRowLimit = 30;

// Fills keys and texts with the rows of the lookup table whose text column starts with typed.
void RunLookup(TActionInput& input, const QString& typed, QStringList& keys, QStringList& texts);

// Installs the drop-down handlers of the input into the element services.
void RegisterInputDropDowns();
