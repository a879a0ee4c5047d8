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

// The list under an input: a popup drawn on the input's window, in front of its screens. It
// never takes the focus, so typing goes on in the edit, and it closes on a pick, on Escape
// and on a click outside it (taps on the on-screen keyboard type, they are no click outside).
class TDropDownPopup : public QFrame {
    Q_OBJECT
public:
    explicit TDropDownPopup(TActionInput& input);

    QListWidget* List() const { return FList; }
    // Shows the texts under the input (above it when there is no room below, clear of the
    // on-screen keyboard), height pixels high, the first selected.
    void Open(const QStringList& texts, int height);
    void SetTexts(const QStringList& texts);
    // Where Open puts it, by the input's and the keyboard's places now.
    void Place();

    // Lookups asked for while one was running; the last text is looked up once it ends.
    bool FLookupRunning = false;
    bool FLookupPending = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPointer<TActionInput> FInput;
    QListWidget* FList;
    int FHeight = 0;  // the list's height asked at opening
};

// The open look-up and drop-down lists on the window placed again: after the on-screen
// keyboard came, went or moved, or the window changed size.
void PlaceOpenDropDowns(QWidget* window);

// The input's drop-down or lookup list, null when it never opened.
TDropDownPopup* DropDownPopupOf(const TActionInput& input);

// The input's drop-down or lookup list is shown: typing then only looks up, and the change
// jump and auto-next wait for the choice.
bool IsDropDownListOpen(const TActionInput& input);
// Enter from the on-screen keyboard while the list is open: takes the selected entry, as the
// Enter key does. False when no list is open.
bool TakeSelectedEntry(TActionInput& input);

// Where a lookup table's rows come from.
enum class TLookupRoute { lrLocal, lrDirect, lrServer };
TLookupRoute LookupRoute(const TPelTable& table);

// At most this many entries per lookup.
constexpr int LookupRowLimit = 30;

// Fills keys and texts with the rows of the lookup table whose text column starts with typed.
void RunLookup(TActionInput& input, const QString& typed, QStringList& keys, QStringList& texts);

// Installs the drop-down handlers of the input into the element services.
void RegisterInputDropDowns();
