/*
 * Runs the choice lists of an input's edit: a fixed drop-down list filled from a multi-search
 * action, a lookup list queried from a table while the user types, and a drop-down screen opened
 * instead of a list. RegisterInputDropDowns hands PrepareDropDown, RefillDropDown and OpenDropDown
 * to the element services. PrepareDropDown installs a TDropDownKeys filter on the edit, which
 * sends key presses to DropDownKeyDown and key releases to DropDownScreenKeyUp, and closes the
 * list on focus loss or hide. Each input has one TDropDownPopup, made on first need and kept in
 * its extras, whose DropDownKeys and DropDownValues run in parallel: a row's key becomes FValue
 * and its text is shown in the edit. RunLookup chooses the local, direct or server route by
 * LookupRoute and builds one SELECT with a LIKE prefix filter and a row limit.
 */
#include "elements/ActionInputLookup.h"

#include "actions/ActionSearch.h"
#include "elements/ActionInput.h"
#include "elements/ActionInputEditors.h"
#include "engine/MemoryDataset.h"
#include "engine/PelTable.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraDatabase.h"
#include "library/DataServer.h"
#include "library/PelmoraUtilsHttp.h"
#include "engine/PelmoraUtilsTables.h"
#include "engine/PelmoraUtilsRefs.h"
#include "platform/KeyCodes.h"
#include "engine/CdsRequests.h"
#include "engine/FingerPress.h"
#include "engine/StatementServices.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTouchEvent>
#include <QWindow>
#include <QVBoxLayout>
#include <cmath>

using nlohmann::ordered_json;

namespace {

// The time the data server gets to answer one lookup request, in milliseconds; it is passed to
// CDSRequest2Now.
constexpr int ServerLookupTimeoutMs = 30000;

bool IsLookup(const TActionInput& in)
{
    // A drop-down screen name wins over a lookup table, so an input with both is not a lookup. A
    // drop-down input never is one.
    return in.FInputType != itDropDown && in.Extras().DropDownScreen.isEmpty() && !in.Extras().LookupTable.isEmpty();
}

TDropDownPopup* PopupOf(TActionInput& in)
{
    // The popup is stored in the extras on its first creation, so later calls and DropDownPopupOf
    // find the same one. MakeExtras is used because the extras may not exist yet.
    if (TDropDownPopup* p = DropDownPopupOf(in)) return p;
    auto* p = new TDropDownPopup(in);
    in.MakeExtras().DropDownPopup = p;
    return p;
}

bool PopupOpen(const TActionInput& in)
{
    // Asked to show and not closed since: the window it lies on may itself be hidden.
    const TDropDownPopup* p = DropDownPopupOf(in);
    return p && !p->isHidden();
}

void ShowKeyText(TActionInput& in)
{
    // Shows the text paired with the current key, or clears the edit when FValue is empty or not
    // among the keys. For example, keys {"A","B"} with values {"Apple","Banana"} and FValue "B"
    // show "Banana". The empty check keeps an empty key entry from showing its text.
    const int i = int(in.Extras().DropDownKeys.indexOf(in.FValue));
    in.Edit()->setText(i >= 0 && !in.FValue.isEmpty() ? in.Extras().DropDownValues.value(i) : QString());
}

void ClosePopup(TActionInput& in)
{
    // Hiding fires hideEvent, which removes the application-wide filter. For a lookup input,
    // half-typed filter text is then replaced by the text of the chosen key, so typed text never
    // stays in the edit on its own.
    if (TDropDownPopup* p = DropDownPopupOf(in)) p->hide();
    if (IsLookup(in)) ShowKeyText(in);
}

// The list closes when the edit loses the focus or is hidden with its screen. The text shown
// again then is the program's, no change by the user.
void CloseWithEdit(TActionInput& in)
{
    if (!PopupOpen(in)) return;
    // Blocking the edit's signals, such as textChanged, keeps ClosePopup's rewrite of the text
    // from reaching listeners as a change.
    const QSignalBlocker quiet(in.Edit());
    ClosePopup(in);
}

void TakeEntry(TActionInput& in, int row)
{
    // Out-of-range rows are ignored, such as -1 from a list with no current row. The key is stored
    // before closing because ClosePopup shows the text of FValue. Setting the row's text
    // afterwards shows this row even when an earlier row has the same key. Finish then completes
    // the input.
    if (row < 0 || row >= in.Extras().DropDownKeys.size()) return;
    in.FValue = in.Extras().DropDownKeys[row];
    ClosePopup(in);
    in.Edit()->setText(in.Extras().DropDownValues[row]);
    in.Finish();
}

void OpenDropDownList(TActionInput& in)
{
    if (!in.HasLineEdit()) return;
    // An empty key list is allowed only after RefillDropDown has marked the input filled. An input
    // that never received its source data throws instead of opening empty.
    if (in.Extras().DropDownKeys.isEmpty() && !in.property("dropDownFilled").toBool())
        throw std::runtime_error("This input was not initialized.");
    TDropDownPopup* p = PopupOf(in);
    // Filling the list first gives the rows their 34-pixel hint before the first row is measured.
    // The list is at most eight rows high: 20 values at 34 pixels give 272 pixels, and 3 values
    // give 102.
    p->SetTexts(in.Extras().DropDownValues);
    const int rows = std::min<int>(8, int(in.Extras().DropDownValues.size()));
    const int row = p->List()->sizeHintForRow(0);
    p->Open(in.Extras().DropDownValues, int(std::lround(double(row) * rows)));
}

void Lookup(TActionInput& in)
{
    // Refreshes the lookup list for the edit's current text. A call made while a lookup is still
    // running only sets FLookupPending, and the loop then runs once more with the latest text, so
    // several overlapping calls make one extra query. The Done guard clears FLookupRunning even
    // when RunLookup throws.
    TDropDownPopup* p = PopupOf(in);
    if (p->FLookupRunning) {
        p->FLookupPending = true;
        return;
    }
    p->FLookupRunning = true;
    struct Done {
        TDropDownPopup* p;
        ~Done() { p->FLookupRunning = false; }
    } done{p};
    do {
        p->FLookupPending = false;
        QStringList keys, texts;
        RunLookup(in, in.Edit()->text(), keys, texts);
        TInputExtras& x = in.MakeExtras();
        x.DropDownKeys = keys;
        x.DropDownValues = texts;
        p->SetTexts(texts);
    } while (p->FLookupPending);
}

void OpenLookupList(TActionInput& in)
{
    if (!in.HasLineEdit()) return;
    TDropDownPopup* p = PopupOf(in);
    // Opens with the entries already held, without querying, five edit heights tall: a 40-pixel
    // edit gives 200 pixels. Fresh rows come from Lookup.
    p->Open(in.Extras().DropDownValues, int(std::lround(in.Edit()->height() * 5.0)));
}

void FollowTypedText(TActionInput& in)
{
    // The list opens before the lookup, so the new rows arrive in a shown popup.
    if (!PopupOpen(in)) OpenLookupList(in);
    Lookup(in);
}

// The drop-down screen under the input: it reads the typed text and hands the choice back
// through DropDownInput.
void OpenDropDownScreen(TActionInput& in)
{
    TActionScreen* screen = in.Extras().DropDownScreenAction;
    // Nothing happens without a resolved screen or a panel, or while the input is running.
    // DropDownInput is set before the jump so the screen finds this edit. The screen is placed at
    // the edit's drop-down origin.
    if (!screen || !in.AppPanel || in.IsRunning()) return;
    Pelmora::DropDownInput = in.Edit();
    screen->SetPosition(in.Edit()->GetDropDownOrigin());
    in.AppPanel->GotoAction(screen->GetName());
    in.AppPanel->Run();
}

void OpenDropDown(TActionInput& in)
{
    // The choice follows the same precedence as IsLookup. The edit takes the focus first because
    // the popup never takes it and typing must go on there.
    if (!in.HasLineEdit()) return;
    in.Edit()->setFocus();
    if (in.FInputType == itDropDown) OpenDropDownList(in);
    else if (in.Extras().DropDownScreen.isEmpty() && !in.Extras().LookupTable.isEmpty()) OpenLookupList(in);
    else OpenDropDownScreen(in);
}

// Key releases of an input with a drop-down screen; true when swallowed.
bool DropDownScreenKeyUp(TActionInput& in, QKeyEvent* e)
{
    TActionScreen* screen = in.Extras().DropDownScreenAction;
    if (!screen) return false;
    const quint16 vk = VirtualKeyCode(e);
    // For an auto-complete screen, every release except codes 37 and 39 reopens the screen while
    // the edit holds text. That key is not swallowed, so the edit still gets it. For other
    // screens, whose edit is read-only, codes 46 and 8 clear the text and 32 opens the screen.
    if (screen->FScreenType == stAutoComplete) {
        if (vk != 37 && vk != 39 && !in.Edit()->text().isEmpty()) OpenDropDownScreen(in);
        return false;
    }
    if (vk == 46 || vk == 8) {
        in.Edit()->clear();
        return true;
    }
    if (vk == 32) {
        OpenDropDownScreen(in);
        return true;
    }
    return false;
}

void RefillDropDown(TActionInput& in)
{
    // Rebuilds both lists from the source action and marks the input filled, so OpenDropDownList
    // accepts an empty result. The value held before the refill is applied again at the end
    // against the new lists.
    if (!in.AppPanel) return;
    const QString remembered = in.FValue;
    TInputExtras& x = in.MakeExtras();
    x.DropDownKeys.clear();
    x.DropDownValues.clear();
    in.setProperty("dropDownFilled", true);
    IAction* source = in.AppPanel->FindAction(x.DropDownSource);
    // Only a multi-search action supplies rows; any other source, or a missing one, leaves both
    // lists empty.
    TMemoryDataset* ds = source && source->IsMultiSearch() ? source->GetDataset() : nullptr;
    if (ds) {
        for (int i = 0; i < ds->GetRecordCount(); ++i) {
            const TMemoryRecord* r = ds->GetRecord(i);
            // A one-field dataset uses the record ids as keys and field 0 as the text. With two or
            // more fields, field 0 is the key and field 1 the text.
            if (ds->FieldsCount() < 2) {
                x.DropDownKeys << QString::number(r->RecId);
                x.DropDownValues << TMemoryDataset::DisplayValue(r, 0);
            } else {
                x.DropDownKeys << TMemoryDataset::DisplayValue(r, 0);
                x.DropDownValues << TMemoryDataset::DisplayValue(r, 1);
            }
        }
    }
    in.SetValue(QString(), remembered);
}

// Keys of the edit of a drop-down or lookup input; true when the key is swallowed.
bool DropDownKeyDown(TActionInput& in, QKeyEvent* e)
{
    const quint16 vk = VirtualKeyCode(e);
    // While the list is open, code 13 takes the current row and 27 closes the list. Codes 38 and
    // 40 move the current row by one and stop at the ends: at row 0, 38 stays at 0. Other keys are
    // swallowed for a drop-down, whose text is not typed, and passed on for a lookup so typing
    // keeps filtering.
    if (PopupOpen(in)) {
        QListWidget* list = PopupOf(in)->List();
        switch (vk) {
        case 13: TakeEntry(in, list->currentRow()); return true;
        case 27:
            ClosePopup(in);
            in.Finish();
            return true;
        case 38:
        case 40:
            list->setCurrentRow(std::clamp(list->currentRow() + (vk == 38 ? -1 : 1), 0, list->count() - 1));
            return true;
        default: return in.FInputType == itDropDown;
        }
    }
    // With the list closed, 38 and 40 step FValue through the keys without opening the list. A
    // value that is not listed starts at the first key. Codes 46 and 8 clear the value, 32 opens
    // the list, and any other key goes on to the edit.
    if (in.FInputType == itDropDown) {
        if (vk == 38 || vk == 40) {
            if (in.Extras().DropDownKeys.isEmpty()) return true;
            int i = int(in.Extras().DropDownKeys.indexOf(in.FValue));
            if (i < 0) i = 0;
            else i = std::clamp(i + (vk == 38 ? -1 : 1), 0, int(in.Extras().DropDownKeys.size()) - 1);
            in.FValue = in.Extras().DropDownKeys[i];
            in.Edit()->setText(in.Extras().DropDownValues[i]);
            return true;
        }
        if (vk == 46 || vk == 8) {
            in.FValue.clear();
            in.Edit()->clear();
            return true;
        }
        if (vk == 32) {
            OpenDropDownList(in);
            return true;
        }
        return false;
    }
    // For a lookup input, 46 clears both the value and the text. Codes 9 and 13 pass through
    // untouched. Any other key opens the list with its current entries and still reaches the edit.
    if (vk == 46) {
        in.FValue.clear();
        in.Edit()->clear();
        return true;
    }
    if (vk == 9 || vk == 13) return false;
    OpenLookupList(in);
    return false;
}

// Reports errors of the key handlers in the input's name; nothing is thrown into Qt.
class TDropDownKeys : public QObject {
public:
    explicit TDropDownKeys(TActionInput& in) : FIn(&in) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Also while a run goes on: a jump to another screen hides the edit.
        if (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide) {
            FIn->Guarded([&] { CloseWithEdit(*FIn); });
            return false;
        }
        if (FIn->IsRunning()) return false;
        bool swallowed = false;
        if (event->type() == QEvent::KeyRelease && FIn->Extras().DropDownScreenAction) {
            FIn->Guarded([&] { swallowed = DropDownScreenKeyUp(*FIn, static_cast<QKeyEvent*>(event)); });
        } else if (event->type() == QEvent::KeyPress && !FIn->Extras().DropDownScreenAction &&
                   (FIn->FInputType == itDropDown || IsLookup(*FIn))) {
            FIn->Guarded([&] { swallowed = DropDownKeyDown(*FIn, static_cast<QKeyEvent*>(event)); });
        }
        return swallowed;
    }

private:
    TActionInput* FIn;  // owns this filter
};

void PrepareDropDown(TActionInput& in)
{
    // A drop-down input sets NotifyOnExecute on its source search. A drop-down screen name is
    // resolved once here; a found action that is not a screen throws.
    if (!in.AppPanel || !in.HasLineEdit()) return;
    if (in.FInputType == itDropDown) {
        if (auto* search = dynamic_cast<TActionSearch*>(in.AppPanel->FindAction(in.Extras().DropDownSource)))
            search->NotifyOnExecute = true;
    }
    if (in.FInputType != itDropDown && !in.Extras().DropDownScreen.isEmpty()) {
        // A name that no action bears leaves the input without a screen to open.
        if (IAction* a = in.AppPanel->FindAction(in.Extras().DropDownScreen)) {
            auto* screen = dynamic_cast<TActionScreen*>(a);
            if (!screen) throw std::runtime_error("Invalid class typecast");
            in.MakeExtras().DropDownScreenAction = screen;
            // Only an auto-complete screen lets the user type; the others are the only way in.
            if (screen->FScreenType != stAutoComplete) in.Edit()->setReadOnly(true);
        }
    }
    // Inputs with no drop-down, no lookup table and no resolved screen get no key filter.
    if (in.FInputType != itDropDown && in.Extras().LookupTable.isEmpty() && !in.Extras().DropDownScreenAction) return;
    // The filter is installed once and then owned by the extras, so a second call adds no second
    // filter.
    if (!in.Extras().DropDownKeyFilter) {
        auto filter = std::make_unique<TDropDownKeys>(in);
        in.Edit()->installEventFilter(filter.get());
        // The list follows the text the user changes, whatever changed it: keys, the
        // on-screen keyboard, a scanner typing, a paste. The program's own changes do not count.
        if (IsLookup(in) && !in.Extras().DropDownScreenAction) {
            TActionInput* input = &in;
            // The filter is the connection's context, so the connection ends when the extras
            // destroy the filter.
            QObject::connect(in.Edit(), &QLineEdit::textEdited, filter.get(), [input] {
                if (!input->IsRunning()) input->Guarded([input] { FollowTypedText(*input); });
            });
        }
        in.MakeExtras().DropDownKeyFilter = std::move(filter);
    }
}

}  // namespace

TDropDownPopup::TDropDownPopup(TActionInput& input) : QFrame(input.window()), FInput(&input), FList(new QListWidget(this))
{
    // The popup is a child of the input's window, not a top-level window, so it is drawn over the
    // window's screens. It starts hidden. Neither the frame nor the list takes the focus.
    hide();
    setFocusPolicy(Qt::NoFocus);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(FList);
    FList->setFocusPolicy(Qt::NoFocus);
    QPointer<TActionInput> in(&input);
    // A click on an item takes its row through Guarded. The QPointer skips the click once the
    // input is gone.
    connect(FList, &QListWidget::itemClicked, this, [this, in](QListWidgetItem* item) {
        if (in && item) in->Guarded([&] { TakeEntry(*in, FList->row(item)); });
    });
}

void TDropDownPopup::SetTexts(const QStringList& texts)
{
    // Each row gets a 34-pixel height hint; width 0 leaves the width to the view. The first row
    // becomes current, so it is the row Enter takes if the user never moves.
    FList->clear();
    FList->addItems(texts);
    for (int i = 0; i < FList->count(); ++i) FList->item(i)->setSizeHint(QSize(0, 34));
    if (FList->count() > 0) FList->setCurrentRow(0);
}

void TDropDownPopup::Open(const QStringList& texts, int height)
{
    SetTexts(texts);
    QWidget* anchor = FInput;
    if (!anchor) return;
    QWidget* window = anchor->window();
    // The popup follows the input into its current window, which can differ from the window it was
    // made on. The height is kept in FHeight so Place can run again later.
    if (parentWidget() != window) setParent(window);
    FHeight = height;
    Place();
    show();
    raise();
}

void TDropDownPopup::Place()
{
    QWidget* anchor = FInput;
    if (!anchor || !parentWidget()) return;
    QWidget* window = parentWidget();
    const QMargins pad = contentsMargins() + layout()->contentsMargins();
    // The wanted height adds the frames and margins to the list's height. Example: wanted 220 with
    // 150 free below and 300 above goes above at full height. With 150 below and 100 above, it
    // goes below, cut to 150.
    const int wanted = FHeight + pad.top() + pad.bottom() + 2 * FList->frameWidth();
    // Below the input when it fits above the keyboard (or the window's edge), else above it,
    // else on the side with more room.
    const QWidget* keyboard = ElementServices().OnScreenKeyboard ? ElementServices().OnScreenKeyboard(window) : nullptr;
    const int floor = keyboard ? keyboard->mapTo(window, QPoint(0, 0)).y() : window->height();
    const QPoint top = anchor->mapTo(window, QPoint(0, 0));
    const int below = floor - (top.y() + anchor->height()), above = top.y();
    int y = top.y() + anchor->height(), h = wanted;
    if (wanted > below) {
        if (wanted <= above || above > below) {
            h = std::min(wanted, above);
            y = top.y() - h;
        } else {
            h = std::max(below, 0);
        }
    }
    // The popup keeps the input's left edge and width.
    setGeometry(top.x(), y, anchor->width(), h);
}

void PlaceOpenDropDowns(QWidget* window)
{
    if (!window) return;
    // Only direct children are searched, because Open reparents each popup there. Hidden popups
    // are left alone.
    for (TDropDownPopup* popup : window->findChildren<TDropDownPopup*>(QString(), Qt::FindDirectChildrenOnly))
        if (!popup->isHidden()) popup->Place();
}

namespace {

// The control under a touch that begins on a window of the program.
QWidget* TouchedControl(QObject* window, const QTouchEvent* touch)
{
    auto* handle = qobject_cast<QWindow*>(window);
    // A non-window object or a touch without points gives null. Otherwise the first point is
    // looked up on the top-level widget whose native window got the touch.
    if (!handle || touch->points().isEmpty()) return nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowHandle() == handle) return ControlAt(top, touch->points().constFirst().globalPosition());
    return nullptr;
}

}  // namespace

bool TDropDownPopup::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // The filter is installed application-wide while the popup is shown, so it sees presses on
    // every widget. Only presses and touch starts count. The filter never swallows an event.
    if (type != QEvent::MouseButtonPress && type != QEvent::TouchBegin) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // A finger comes to its window first, and a scroll box's drag is taken there.
    if (!widget && type == QEvent::TouchBegin) widget = TouchedControl(watched, static_cast<QTouchEvent*>(event));
    if (!widget || !FInput || !isVisible()) return false;
    const auto within = [widget](const QWidget* area) { return area && (area == widget || area->isAncestorOf(widget)); };
    const QWidget* keyboard =
        ElementServices().OnScreenKeyboard ? ElementServices().OnScreenKeyboard(widget->window()) : nullptr;
    // Presses inside the popup, the input or the on-screen keyboard leave the list open.
    if (within(this) || within(FInput) || within(keyboard)) return false;
    // A click elsewhere: the list goes, and the click goes on to what it was for.
    TActionInput* in = FInput;
    in->Guarded([in] { CloseWithEdit(*in); });
    return false;
}

void TDropDownPopup::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // The application filter lives only while the popup is shown, paired with hideEvent, so a
    // hidden popup sees no clicks.
    qApp->installEventFilter(this);
}

void TDropDownPopup::hideEvent(QHideEvent* event)
{
    qApp->removeEventFilter(this);
    QFrame::hideEvent(event);
}

TDropDownPopup* DropDownPopupOf(const TActionInput& input)
{
    // Null when the extras hold no popup.
    return qobject_cast<TDropDownPopup*>(input.Extras().DropDownPopup.data());
}

bool IsDropDownListOpen(const TActionInput& input)
{
    return PopupOpen(input);
}

bool TakeSelectedEntry(TActionInput& input)
{
    if (!PopupOpen(input)) return false;
    // The entry is taken through Guarded, so a failing Finish is reported in the input's name.
    input.Guarded([&input] { TakeEntry(input, PopupOf(input)->List()->currentRow()); });
    return true;
}

TLookupRoute LookupRoute(const TPelTable& table)
{
    // Non-server tables and offline server tables are read locally. A server table goes through
    // the data server when direct database access is off or the table uses the integration server.
    // Otherwise it is queried directly.
    if (table.TableType != ttServer || table.Offline) return TLookupRoute::lrLocal;
    if (!Pelmora::DirectDbAccess || table.UseIntegrationServer) return TLookupRoute::lrServer;
    return TLookupRoute::lrDirect;
}

void RunLookup(TActionInput& in, const QString& typed, QStringList& keys, QStringList& texts)
{
    // Both lists are cleared first, so a throw or an unusable server reply leaves them empty.
    keys.clear();
    texts.clear();
    // Found quietly: the failure goes through the element's own error path, once.
    TPelTable* table = in.AppPanel->FindTableByName(in.Extras().LookupTable);
    if (!table) throw EEngineError("Can't find table " + in.Extras().LookupTable);
    const TLookupRoute route = LookupRoute(*table);
    // The local route quotes names with double quotes; the direct and server routes use backticks.
    const QChar q = route == TLookupRoute::lrLocal ? QLatin1Char('"') : QLatin1Char('`');
    const QString key = QuoteIdent(in.Extras().LookupKeyField, q), text = QuoteIdent(in.Extras().LookupResultField, q);
    const QString sqlName = GetTableSqlName(*table, in.AppPanel);
    const QString head = "SELECT " + key + ", " + text + " FROM " + sqlName;
    // The statement is ordered by the text column and limited to LookupRowLimit, so an empty typed
    // text lists the first 30 rows by text. Non-empty text adds a WHERE with LIKE.
    const QString tail = " ORDER BY " + text + " LIMIT " + QString::number(LookupRowLimit);
    const bool filtered = !typed.isEmpty();
    // The typed text matches literally on every road: its wildcards are escaped, and with an
    // escape character of its own MariaDB's LIKE takes a backslash for itself too.
    const QString pattern = LikeStartPattern(typed);
    const QString like = QStringLiteral(" LIKE %1 ") + LikeEscapeClause;

    // On the server route, the pattern goes into the script as a quoted literal, not a parameter.
    // A reply that is not an object, carries an error or lacks a Rows array returns empty lists
    // without an error.
    if (route == TLookupRoute::lrServer) {
        // The data server runs MariaDB's dialect, where a backslash escapes in a text too.
        const QString quoted = SqlQuotedText(pattern, TSqlTarget::DirectConnection);
        ordered_json request = DataServerRequest(QStringLiteral("Search"));
        request["table"] = GetTableCdsId(*table, in.AppPanel).toStdString();
        request["type"] = "MultiSearch";
        request["Columns"] = ordered_json::array({{{"FieldName", in.Extras().LookupKeyField.toStdString()}},
                                                  {{"FieldName", in.Extras().LookupResultField.toStdString()}}});
        const QString where = filtered ? " WHERE " + text + like.arg("'" + quoted + "'") : QString();
        request["script"] = TJSONString2(head + where + tail);
        const QString reply = TCdsRequests::CDSRequest2Now(!table->UseIntegrationServer, request, ServerLookupTimeoutMs);
        const ordered_json json = ParseJson(reply.toUtf8());
        if (!json.is_object() || !GetResponseError(json).isEmpty()) return;
        const auto rows = json.find("Rows");
        if (rows == json.end() || !rows->is_array()) return;
        // Rows are read by field name. An absent or null field gives empty text, and a non-string
        // value keeps its JSON form: a number 7 becomes "7". Rows that are not objects are
        // skipped.
        const auto field = [](const ordered_json& row, const QString& name) {
            const auto it = row.find(name.toStdString());
            if (it == row.end() || it->is_null()) return QString();
            return QString::fromStdString(it->is_string() ? it->get<std::string>() : it->dump());
        };
        for (const ordered_json& row : *rows) {
            if (!row.is_object()) continue;
            keys << field(row, in.Extras().LookupKeyField);
            texts << field(row, in.Extras().LookupResultField);
        }
        return;
    }

    // The local and direct routes bind the pattern as the :typed parameter. The direct route
    // records a start time and opens the query itself; the local route goes through SelectSQL.
    // Rows are read by position: key at 0, text at 1.
    const QString sql = head + (filtered ? " WHERE " + text + like.arg(QStringLiteral(":typed")) : QString()) + tail;
    std::unique_ptr<TPelmoraQuery> query;
    if (route == TLookupRoute::lrDirect) {
        TCdsRequests::StoreStartTime();
        query = GetDirectQuery();
        query->SetSQL(sql);
        if (filtered) query->SetParam("typed", pattern);
        query->Open();
    } else {
        TSqlParams params;
        if (filtered) params << qMakePair(QStringLiteral("typed"), QVariant(pattern));
        query = SelectSQL(sql, params);
    }
    for (; !query->Eof(); query->Next()) {
        keys << query->Value(0).toString();
        texts << query->Value(1).toString();
    }
}

void RegisterInputDropDowns()
{
    // Inputs reach these three handlers only through the element services.
    TElementServices& s = ElementServices();
    s.PrepareDropDown = PrepareDropDown;
    s.RefillDropDown = RefillDropDown;
    s.OpenDropDown = OpenDropDown;
}
