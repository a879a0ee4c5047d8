// The table's definition line: its own codes, the column lists, and the small IAction answers.
#include "elements/ActionTable.h"

#include "engine/PelmoraClassesGlobals.h"
#include "library/PelmoraUtilsDefinition.h"
#include "engine/PelmoraUtilsImages.h"
#include "engine/ScreenScaling.h"
#include "platform/ChildrenFirst.h"

#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace {

// Each column takes this many consecutive items of the column list. The count is found by integer
// division, so 51 items give 3 columns, and so do 52, where the leftover item is not read.
constexpr int ItemsPerColumn = 17;

// Rounds half away from zero instead of truncating: ratioY giving 12.5 yields 13, where int()
// would give 12.
int Rounded(float v)
{
    return int(std::lround(v));
}

}  // namespace

QColor TTableColumn::TextQColor() const
{
    // Any value other than 12 is read as an alpha colour.
    return TextColor == 12 ? QColor(Qt::black) : IntToAlphaColor(TextColor);
}

TActionTable::TActionTable(QWidget* parent) : QWidget(parent), TScreenElement(this)
{
    // The Filter entry is always on the menu. Init adds the column entries only for list tables
    // with locked cells.
    FPopupMenu = new QMenu(this);
    FPopupMenu->addAction(QStringLiteral("Filter"), this, [this] { ShowFilterDialog(); });
    // These are the same fallbacks Init passes to PropAlphaColor, so the colours are set even
    // before the properties are read.
    FHeaderColor = FRow1Color = FRow2Color = FSelectedColor = QColor::fromRgba(0xFFFF0000);
    FHeaderTextColor = QColor::fromRgba(0xFF000000);
    setAutoFillBackground(true);
}

TActionTable::~TActionTable()
{
    // The header cells' filters call back into the table while the cells are torn down.
    DeleteChildrenFirst(*this);
}

void TActionTable::Init(const QStringList& properties)
{
    // This is read first because the horizontal scroll bar policy below depends on it: sideways
    // scrolling exists only with locked cells.
    FLockedCells = GetPropBool("$0101", properties, false);
    FScrollBox = new QScrollArea(this);
    FScrollBox->setFrameShape(QFrame::NoFrame);
    FScrollBox->setWidgetResizable(false);
    const Qt::ScrollBarPolicy bars = Pelmora::ScrollBars ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    FScrollBox->setVerticalScrollBarPolicy(bars);
    FScrollBox->setHorizontalScrollBarPolicy(FLockedCells ? bars : Qt::ScrollBarAlwaysOff);
    connect(FScrollBox->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { FollowHorizontalScroll(value); });
    // Scrolling down brings rows into sight that may still miss a column resize or move;
    // ApplyVisibleCells gives them the pending widths and order.
    connect(FScrollBox->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { ApplyVisibleCells(); });
    FGrid = new QWidget;
    FGrid->setAutoFillBackground(true);
    FScrollBox->setWidget(FGrid);
    Place(properties);

    FHorizontal = GetPropBool("$0233", properties, false);
    FStop = GetPropBool("$0341", properties, false);
    FTableName = GetPropStr("$0067", properties);
    FOrigRowHeight = GetPropInt("$0103", properties, 0);
    // The row height is kept in design units and in screen units: design 20 at a vertical ratio of
    // 1.5 gives 30.
    FRowHeight = Rounded(ratioY(float(FOrigRowHeight)));
    FHeaderFontName = GetPropStr("$0182", properties);
    FHeaderColor = PropAlphaColor("$0059", properties, 0xFFFF0000);
    FRow1Color = PropAlphaColor("$0060", properties, 0xFFFF0000);
    FRow2Color = PropAlphaColor("$0104", properties, 0xFFFF0000);
    FSelectedColor = PropAlphaColor("$0255", properties, 0xFFFF0000);
    FEnableDelete = GetPropBool("$0062", properties, false);
    FEnableSelect = GetPropBool("$0210", properties, false);
    FNoSelectionAtStart = GetPropBool("$0320", properties, false);
    FIndicator = GetPropBool("$0254", properties, false);
    FEnableBrowse = GetPropBool("$0063", properties, false);
    FHeaderVisible = GetPropBool("$0102", properties, false);
    FNumOfVisibleRows = GetPropInt("$0058", properties, 0);
    // A batch is never smaller than 50 rows: a property of 20 gives 50, one of 80 gives 80.
    FNumOfRowsToLoad = std::max(GetPropInt("$0227", properties, 50), 50);
    FSortColumn = GetPropStr("$0153", properties);
    FSortDesc = GetPropBool("$0154", properties, false);
    FSortMarks = GetPropBool("$0238", properties, true);
    FColorColumn = GetPropStr("$0173", properties);
    FOnEnter = GetPropStr("$0216", properties);
    FOnSort = GetPropStr("$0224", properties);
    FHeaderTextSize = GetPropInt("$0175", properties, 0);
    FHeaderTextColor = PropAlphaColor("$0177", properties, 0xFF000000);
    FHeaderTextBold = GetPropBool("$0176", properties, false);
    FHeaderHeight = GetPropInt("$0329", properties, 0);
    FUsePager = GetPropBool("$0179", properties, false);

    // The table, the grid and the viewport all get the first row colour, so any space below the
    // last row shows that colour.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, FRow1Color);
    setPalette(pal);
    FGrid->setPalette(pal);
    FScrollBox->viewport()->setPalette(pal);

    // The columns must exist before the card height and the grid width below, which are both
    // computed from FColumns.
    ReadColumns(properties);

    // For cards the grid height is the lowest column bottom (Y plus Height) in design units,
    // scaled. Columns at Y 0 with height 20 and Y 25 with height 20 give 45.
    if (FHorizontal) {
        float h = 0;
        for (const auto& c : FColumns) h = std::max(h, c->Y + float(c->Height));
        FGrid->resize(FGrid->width(), Rounded(ratioY(h)));
    } else {
        if (FLockedCells) {
            FPopupMenu->addAction(QStringLiteral("Columns"), this, [this] { ShowColumnsDialog(); });
            FPopupMenu->addAction(QStringLiteral("Reset columns"), this, [this] { ResetColumns(); });
            // The saved layout is read before UpdateGridWidth, so the grid width follows the
            // user's own column widths.
            LoadColumnLayout();
        }
        UpdateGridWidth();
    }
    LayoutChildren();
}

void TActionTable::ReadColumns(const QStringList& properties)
{
    // The column items are separated by QChar(11), the names by ';', and the per-column edit
    // settings by QChar(1); each setting is split again by QChar(11).
    const QStringList items = GetPropStr("$0105", properties).split(QChar(11));
    QStringList localNames = GetPropStr("$0088", properties).split(u';');
    const QStringList columnNames = GetPropStr("$0069", properties).split(u';');
    const QStringList editSettings = GetPropStr("$0174", properties).split(QChar(1));
    const int count = int(items.size()) / ItemsPerColumn;
    // One missing trailing local name is allowed and left empty. For 3 columns, 2 local names
    // pass, but 1 local name throws.
    if (localNames.size() == count - 1) localNames << QString();
    if (localNames.size() < count || columnNames.size() < count)
        throw EEngineError("Table " + FName + ": every column needs a local name and a column name");

    for (int i = 0; i < count; ++i) {
        const auto item = [&](int k) { return items[i * ItemsPerColumn + k]; };
        auto c = std::make_unique<TTableColumn>();
        c->Width = StrToInt(item(0));
        c->NewWidth = c->Width;
        c->FieldName = item(1);
        c->IsButton = item(2) == QLatin1String("1");
        c->GoToAction = item(3);
        c->ReturnValue = item(4);
        c->X = float(StrToInt(item(5)));
        c->NewX = c->X;
        c->Y = float(StrToInt(item(6)));
        c->Height = StrToInt(item(8));
        c->Color = IntToAlphaColor(StrToInt(item(9)));
        c->TextSize = StrToInt(item(10));
        c->Bold = item(11) == QLatin1String("1");
        // Any text other than "Right" or "Center", including an empty one, aligns left.
        c->Alignment = item(12) == QLatin1String("Right")    ? Qt::AlignRight
                       : item(12) == QLatin1String("Center") ? Qt::AlignHCenter
                                                             : Qt::AlignLeft;
        c->TextColor = StrToInt(item(13));
        c->Prefix = item(14);
        c->Postfix = item(15);
        c->Transparent = item(16) == QLatin1String("1");
        c->LocalName = localNames[i];
        // The header caption starts as the column name; edit field 12 can replace it.
        c->ColumnName = c->Text = columnNames[i];
        c->ColIndex = i;

        // Edit settings are optional per column: a missing or empty entry keeps the defaults.
        // f.value returns an empty string for fields past the end, so a short list is read safely.
        if (i < editSettings.size() && !editSettings[i].isEmpty()) {
            const QStringList f = editSettings[i].split(QChar(11));
            const auto field = [&](int k) { return f.value(k); };
            c->EditInTable = field(0) == QLatin1String("1");
            // The finish-editing target is kept only when field 1 is "1".
            if (field(1) == QLatin1String("1")) c->GotoFinishEditing = field(2);
            const int editType = field(3).isEmpty() ? 0 : StrToInt(field(3));
            // An edit type outside cetAlphaNum..cetDropDown falls back to cetAlphaNum: "7" gives
            // an alphanumeric editor.
            c->EditType = editType >= cetAlphaNum && editType <= cetDropDown ? TColumnEditType(editType) : cetAlphaNum;
            c->IsImage = field(5) == QLatin1String("1");
            c->Fixed = field(6);
            c->FontName = field(7);
            c->AlignHeader = field(8) == QLatin1String("1");
            c->KeepAspect = field(9) == QLatin1String("1");
            c->AlignToTop = field(10) == QLatin1String("1");
            c->DropDownScreen = field(11);
            // Once field 12 exists, even an empty one replaces the caption.
            if (f.size() > 12) c->Text = field(12);
            // The padding is converted from design to screen units and truncated: 5 at a
            // horizontal ratio of 1.5 gives 7.
            c->Padding = int(ratioX(float(field(13).isEmpty() ? 0 : StrToInt(field(13)))));
            c->ColorColumn = field(14);
            c->UseActionValue = field(15) == QLatin1String("1");
            c->ActionValue = field(16);
        }
        FColumns.push_back(std::move(c));
    }
}

QList<TTableColumn*> TActionTable::ColumnsToSorted() const
{
    QList<TTableColumn*> sorted;
    for (const auto& c : FColumns) sorted << c.get();
    // The stable sort keeps definition order for equal positions: NewX of 100, 0, 100 gives
    // columns 1, 0, 2.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TTableColumn* a, const TTableColumn* b) { return a->NewX < b->NewX; });
    return sorted;
}

// Returns the first column with this exact name, or -1 when there is none.
int TActionTable::ColumnIndexByName(const QString& columnName) const
{
    for (size_t i = 0; i < FColumns.size(); ++i)
        if (FColumns[i]->ColumnName == columnName) return int(i);
    return -1;
}

void TActionTable::Translate(TMemoryDataset* ms, int col)
{
    // Translation needs a built, visible header and a dataset with fields; otherwise captions stay
    // as they are.
    if (!FHeaderVisible || !FHeader || !ms || ms->FieldsCount() == 0) return;
    for (const auto& c : FColumns) {
        if (!c->HeaderLabel) continue;
        // The key is "<element name>.<caption>" looked up in field 0. The found record's field col
        // becomes the caption; a caption with no match keeps its text.
        if (ms->Locate(0, FName + "." + c->Text))
            c->HeaderLabel->FLbl->setText(TMemoryDataset::DisplayValue(ms->GetCurrentRecord(), col));
    }
}

void TActionTable::GetWatches(QStringList& sl)
{
    // These are the same names GetValue answers: every column name, then SelectedRow.
    for (const auto& c : FColumns) sl << c->ColumnName;
    sl << QStringLiteral("SelectedRow");
}

void TActionTable::AddCallStack(nlohmann::ordered_json& stackItem)
{
    // The row count is always written. The current record, as its id followed by each field's name
    // and display value, is written only when there are records.
    stackItem["rows"] = FMemoryDataset.GetRecordCount();
    if (FMemoryDataset.GetRecordCount() == 0) return;
    const TMemoryRecord* r = FMemoryDataset.GetCurrentRecord();
    nlohmann::ordered_json row = nlohmann::ordered_json::array();
    row.push_back({{"name", "id"}, {"value", r->RecId}});
    for (int i = 0; i < FMemoryDataset.FieldsCount(); ++i)
        row.push_back({{"name", FMemoryDataset.FieldName(i).toStdString()},
                       {"value", TMemoryDataset::DisplayValue(r, i).toStdString()}});
    stackItem["row"] = std::move(row);
}

void TActionTable::GetDebuginfo(QStringList& sl)
{
    TScreenElement::GetDebuginfo(sl);
    sl << "Tablename: " + FTableName;
    sl << "Number of records: " + QString::number(FMemoryDataset.GetRecordCount());
    if (FHorizontal) sl << QStringLiteral("Horizontal");
    sl << QStringLiteral("Columns:");
    for (const auto& c : FColumns) {
        QString line = "  " + c->FieldName;
        if (c->IsButton) line += ", On click goto " + c->GoToAction;
        if (c->EditInTable)
            line += QStringLiteral(", edit in table, edit type ") +
                    (c->EditType == cetCheck ? "check" : c->EditType == cetDropDown ? "dropdown" : "editor");
        if (!c->GotoFinishEditing.isEmpty()) line += ", finish editing and goto " + c->GotoFinishEditing;
        if (!c->Fixed.isEmpty()) line += ", fixed " + c->Fixed;
        if (c->IsImage) line += QStringLiteral(", show as image");
        sl << line;
    }
    if (isHidden()) sl << QStringLiteral("Not visible");
}

void TActionTable::NotifyEnable(bool enabled)
{
    setEnabled(enabled);
}

void TActionTable::Notify(TNotifyType aType, const QString& params)
{
    switch (aType) {
    case ntPrepareApp: BuildHeader(); break;
    case ntClear:
        // Emptying alone would leave the old rows on screen; RefreshRows refills them from the now
        // empty dataset.
        FMemoryDataset.Empty();
        RefreshRows();
        break;
    case ntDrop:
        // A drop clears the table only when it names this table.
        if (params == FTableName) {
            FMemoryDataset.Empty();
            RefreshRows();
        }
        break;
    case ntShow:
        // Empty params show or hide the whole table; otherwise params name the one column to show
        // or hide.
        if (params.isEmpty()) setVisible(true);
        else ShowColumn(params, true);
        break;
    case ntHide:
        if (params.isEmpty()) setVisible(false);
        else ShowColumn(params, false);
        break;
    case ntEnable: NotifyEnable(true); break;
    case ntDisable: NotifyEnable(false); break;
    // A refresh reruns the load as a foreground run.
    case ntRefresh: Execute(false); break;
    default: break;
    }
}

QString TActionTable::GetValue(const QString& name, IAction*)
{
    // The sort state is answered even with no row selected.
    if (name == QLatin1String("SortColumn")) return FSortColumn;
    if (name == QLatin1String("SortDesc")) return FSortDesc ? QStringLiteral("DESC") : QString();
    if (FSelectedRow == -1 || FMemoryDataset.GetRecordCount() == 0) return QString();
    int col = -1;
    if (name == QLatin1String("SelectedRow")) {
        col = FSelectedCol;
    } else {
        col = ColumnIndexByName(name);
        // An unknown column name is an error, not an empty answer.
        if (col < 0) throw EEngineError("Cannot find field " + name + " in table " + FName + ".");
    }
    // A selected column index past the columns falls back to the selected record id.
    if (col < 0 || col >= int(FColumns.size())) return QString::number(FSelectedId);
    const TTableColumn& c = *FColumns[size_t(col)];
    // A column named directly always returns its cell, since ColumnIndexByName matched its name.
    // SelectedRow returns a cell only when the selected column's ReturnValue is "Cell Value"; with
    // selected column 2 and an empty ReturnValue, it returns FSelectedId as text.
    if (c.ReturnValue == QLatin1String("Cell Value") || c.ColumnName == name) {
        // When the selected record cannot be made current, the answer is empty, not a value from
        // another record.
        if (!GotoSelectedRecord()) return QString();
        return TMemoryDataset::DisplayValue(FMemoryDataset.GetCurrentRecord(), col);
    }
    return QString::number(FSelectedId);
}

void RegisterActionTable()
{
    RegisterActionKind<TActionTable>("FileView", true);
    // The key hook ignores actions that are not tables and drops KeyUp's result. An exception goes
    // to the log through GuardedLog.
    ElementServices().TableKeyUp = [](IAction& action, quint16 key, QChar, Qt::KeyboardModifiers shift) {
        if (auto* table = dynamic_cast<TActionTable*>(&action)) table->GuardedLog([&] { table->KeyUp(key, shift); });
    };
}
