#pragma once

// The table ("FileView"): shows the records of a search result, a local table, a table of the
// direct database or of the data server as rows of cells placed by a row template, or as cards
// side by side, under an optional header that stays outside the scroll area.
//
// For later work on the table:
//   TTableColumn             one column of the definition; its index is its column number
//   TGridRow / TGridCell     a row (or card) and its cells; a cell knows its column (Col)
//   FRows                    the rows in display order; only filled rows are visible
//   RefreshRows()            refills the rows from FMemoryDataset after a load, sort or clear
//   SortData(mode)           0: sort column or first column; -1: sort column or record id
//   SelectRow(index)         selects a row (-1: none) and paints the selected look
//   GotoSelectedRecord()     makes the selected row's record current (no linear search)
//   GetValue(name)           "SortColumn", "SortDesc", "SelectedRow" or a column's value
//   ActionTableEdit.h        the in-cell editor (TGridEditor), the delete cell, and the commit
//                            of the focused editor the window runs before clicks
//   Filter()                 refills the rows after the columns' Filter texts changed
//   PlaceSortArrow()         puts the sort arrow back over its column after header cells moved

#include "elements/ScreenElement.h"
#include "engine/MemoryDataset.h"
#include "engine/PelTable.h"

#include <QFont>
#include <QHash>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QLineEdit;
class QMenu;
class QPainter;
class QTextLayout;
class QScrollArea;
class TActionTable;
class TGridEditor;
class TPelmoraImage;
class TPelmoraQuery;
class TSendThread;

enum TColumnEditType { cetAlphaNum, cetNumeric, cetCheck, cetDropDown };

struct TTableColumn {
    QString FieldName;  // "Row Number" shows the record id
    QString LocalName;
    QString ColumnName;
    qint32 Width = 0;  // design units; 0 or less: no cell
    Qt::Alignment Alignment = Qt::AlignLeft;
    QString GoToAction;
    QString ReturnValue;  // "Cell Value": the selected row's value is this cell's text
    bool IsButton = false;
    QColor Color;
    QString ColorColumn;
    qint32 TextColor = 0;  // 12 means black
    qint32 TextSize = 0;
    bool Transparent = false;
    float X = 0, Y = 0;
    qint32 Height = 0;  // below 2: header caption and label text stay empty
    QString Prefix, Postfix;
    bool Bold = false;
    bool EditInTable = false;
    QString GotoFinishEditing;
    TColumnEditType EditType = cetAlphaNum;
    bool IsImage = false;
    QString Fixed;
    QString FontName;
    bool AlignHeader = false;
    bool KeepAspect = false;
    bool AlignToTop = false;
    QString DropDownScreen;
    QString Text;  // header caption
    QString Filter;
    qint32 NewWidth = 0;
    float NewX = 0;
    int CellIndex = -1;
    int ColIndex = 0;
    int Padding = 0;  // screen units
    bool IsHidden = false;
    bool UseActionValue = false;
    QString ActionValue;
    class THeaderLabel* HeaderLabel = nullptr;

    bool HasCell() const { return Width > 0 && !IsHidden; }
    QColor TextQColor() const;
};

// ---- Cells ----------------------------------------------------------------------------------

class TGridRow;

// A cell of a row, card or the header: a rectangle in its row. Text cells are painted by their
// row in one pass; editors, check boxes, pictures and header captions keep a widget of their
// own, placed over the cell.
class TGridCell {
public:
    TGridCell(TActionTable* tbl, int col, TGridRow* row);
    virtual ~TGridCell() = default;
    TGridCell(const TGridCell&) = delete;
    TGridCell& operator=(const TGridCell&) = delete;
    TActionTable* Tbl;
    int Col;
    TGridRow* Row;
    const TTableColumn& Column() const;

    // Place and size in the row, in screen units.
    QRect geometry() const { return FRect; }
    int x() const { return FRect.x(); }
    int y() const { return FRect.y(); }
    int width() const { return FRect.width(); }
    int height() const { return FRect.height(); }
    void setGeometry(const QRect& r);
    void setGeometry(int x, int y, int w, int h) { setGeometry(QRect(x, y, w, h)); }
    void move(int x, int y) { setGeometry(QRect(QPoint(x, y), FRect.size())); }
    void resize(int w, int h) { setGeometry(QRect(FRect.topLeft(), QSize(w, h))); }
    virtual bool isHidden() const { return FHidden; }
    virtual void setVisible(bool shown);

    // Places the cell by its column's design position and size.
    virtual void IResize();
    virtual void UpdateValue(const QString&) {}
    virtual void MakeBold() {}
    virtual void SetFocusCell() {}
    virtual void SetColor(const QColor& c);
    virtual QString Text() const { return QString(); }
    // What the row draws of the cell: its background colour, and a text cell's text.
    virtual void Paint(QPainter& p) const;

protected:
    // The rectangle changed: a cell with a widget moves it along.
    virtual void Placed() {}
    // Has the part of the row in r painted again.
    void Repaint(const QRect& r) const;
    QColor FBackground;  // invalid: transparent

private:
    QRect FRect;
    bool FHidden = false;
};

// A read-only text, drawn by the row as a label in the cell's rectangle would show it.
class TGridCellLabel : public TGridCell {
public:
    TGridCellLabel(TActionTable* tbl, int col, TGridRow* row);
    ~TGridCellLabel() override;
    float FTextSize = 0;
    void IResize() override;
    void UpdateValue(const QString& text) override;
    void MakeBold() override;
    QString Text() const override { return FText; }
    // The text for the copy command.
    QString TextToCopy() const { return FText; }
    QFont Font() const { return FFont; }
    QColor TextColor() const { return FTextColor; }
    Qt::Alignment Alignment() const { return FAlignment; }
    // Family, size, colour and alignment of the column.
    void ApplyStyle(const TTableColumn& c);
    void Paint(QPainter& p) const override;

private:
    // Drops the laid-out text after a change of text or font.
    void Changed();
    // Draws one line of left-to-right text from the layout kept; false when the text needs the
    // full text drawing (several lines, right to left, the disabled look).
    bool PaintKeptLayout(QPainter& p, const QRect& box) const;
    QString FText;
    QFont FFont;
    QColor FTextColor;
    Qt::Alignment FAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    // The text shaped and laid out at its first paint, kept until text or font change: a
    // column resize paints the same texts again and again.
    mutable std::unique_ptr<QTextLayout> FLayout;
};

// A header caption: a widget of its own, so that it can be dragged and carry a resize grip.
class THeaderLabel : public QWidget {
    Q_OBJECT
public:
    THeaderLabel(TActionTable* tbl, int col, QWidget* parent);
    TActionTable* Tbl;
    int Col;
    QLabel* FLbl;
    float FTextSize = 0;
    bool FAllowDrag = false;
    void SetColor(const QColor& c);
    // Places the caption within the padding, left of the sort arrow when it marks this column.
    void PlaceCaption();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QColor FBackground;
};

// The header row's cell of a column, shown by its caption widget.
class THeaderCell : public TGridCell {
public:
    THeaderCell(TActionTable* tbl, int col, TGridRow* row);
    THeaderLabel* Label;
    bool isHidden() const override { return Label->isHidden(); }
    void setVisible(bool shown) override { Label->setVisible(shown); }
    void IResize() override;
    void UpdateValue(const QString& text) override { Label->FLbl->setText(text); }
    void SetColor(const QColor& c) override { Label->SetColor(c); }
    QString Text() const override { return Label->FLbl->text(); }
    void Paint(QPainter&) const override {}

protected:
    void Placed() override { Label->setGeometry(geometry()); }
};

class TGridCellImage : public TGridCell {
public:
    TGridCellImage(TActionTable* tbl, int col, TGridRow* row);
    TPelmoraImage* FImage;
    QString FSource;
    bool isHidden() const override;
    void setVisible(bool shown) override;
    void UpdateValue(const QString& source) override;
    QString Text() const override { return FSource; }

protected:
    void Placed() override;
};

class TGridCellInput : public TGridCell {
public:
    TGridCellInput(TActionTable* tbl, int col, TGridRow* row);
    TGridEditor* FEdit;
    QString FOldValue;
    float FTextSize = 0;
    QWidget* FButton = nullptr;  // the "..." button, on the row just right of the cell
    QColor FColor;  // invalid: transparent
    bool isHidden() const override;
    void setVisible(bool shown) override;
    void IResize() override;
    void UpdateValue(const QString& text) override;
    void SetFocusCell() override;
    QString Text() const override;

protected:
    void Placed() override;
};

class TGridCellCheck : public TGridCell {
public:
    TGridCellCheck(TActionTable* tbl, int col, TGridRow* row);
    QCheckBox* FCheck;
    bool isHidden() const override;
    void setVisible(bool shown) override;
    void UpdateValue(const QString& text) override;
    QString Text() const override;

protected:
    void Placed() override;
};

// ---- Rows -----------------------------------------------------------------------------------

class TGridRow : public QWidget {
    Q_OBJECT
public:
    TGridRow(TActionTable* tbl, QWidget* parent);
    ~TGridRow() override;
    TActionTable* Tbl;
    qint32 RowId = 0;
    int RowNumber = 0;
    int RecordPos = -1;  // dataset position of the record shown
    QWidget* SelectCell = nullptr;
    bool Empty = true;
    QColor Color;
    QList<TGridCell*> Cells;  // owned
    // Column widths or order changed while the row was out of sight; the table applies them
    // before the row is seen or filled.
    bool CellsPending = false;
    // The colour painted: the selected colour while selected, else Color.
    QColor Background() const;
    bool Selected = false;
    // The shown cell that takes a click at the point (of cells that overlap, the later one);
    // none for a point on no cell, or on a card's cell that is no button.
    TGridCell* CellAt(const QPoint& p) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Text cells have no widget of their own: the row offers the copy menu for the one under
    // the pointer.
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Where the left button went down: the index of the cell, -1 on no cell.
    int FPressedCell = -1;
    bool FPressed = false;
};

class THeaderRow : public TGridRow {
    Q_OBJECT
public:
    using TGridRow::TGridRow;
};

// The "Load more records" row.
class TMoreRecordsLabel : public QWidget {
    Q_OBJECT
public:
    TMoreRecordsLabel(TActionTable* tbl, QWidget* parent);
    QLabel* FLbl;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TActionTable* FTbl;
};

// ---- The table ------------------------------------------------------------------------------

class TActionTable : public QWidget, public TScreenElement {
    Q_OBJECT
public:
    explicit TActionTable(QWidget* parent = nullptr);
    ~TActionTable() override;

    QScrollArea* FScrollBox = nullptr;
    QWidget* FGrid = nullptr;
    std::vector<std::unique_ptr<TTableColumn>> FColumns;
    TMemoryDataset FMemoryDataset;
    qint32 FSelectedId = -1;
    int FSelectedRow = -1;
    int FSelectedCol = 0;
    QString FHeaderFontName;
    QColor FHeaderColor, FRow1Color, FRow2Color, FSelectedColor;
    qint32 FNumOfVisibleRows = 0;
    qint32 FNumOfRowsToLoad = 50;
    QString FTableName;
    bool FLockedCells = false;
    bool FEnableDelete = false;
    bool FEnableBrowse = false;
    bool FEnableSelect = false;
    bool FNoSelectionAtStart = false;
    bool FIndicator = false;
    bool FHeaderVisible = false;
    bool FHorizontal = false;
    bool FStop = false;
    THeaderRow* FHeader = nullptr;
    int FRowHeight = 0;  // screen units
    qint32 FOrigRowHeight = 0;
    TMoreRecordsLabel* btnMoreRows = nullptr;
    bool FSortMarks = true;
    QString FSortColumn;
    bool FSortDesc = true;
    int FPage = 0;
    QString FColorColumn;
    qint32 FHeaderTextSize = 0;
    QColor FHeaderTextColor;
    bool FHeaderTextBold = false;
    qint32 FHeaderHeight = 0;
    bool FUsePager = false;
    QString FOnEnter;
    QString FOnSort;
    QMenu* FPopupMenu = nullptr;
    int FPos = 0;
    quint32 LastDatasetTimeStamp = 0;
    QList<TGridRow*> FRows;
    int FPrevNumOfRows = 0;
    bool FIgnoreOnChange = false;

    void Init(const QStringList& properties);

    // IAction.
    TFlowAction Execute(bool background) override;
    QString GetValue(const QString& name, IAction* sender) override;
    int GetImageIndex() override { return 4; }
    void Notify(TNotifyType aType, const QString& params) override;
    void Translate(TMemoryDataset* ms, int col) override;
    void GetWatches(QStringList& sl) override;
    void AddCallStack(nlohmann::ordered_json& stackItem) override;
    void GetDebuginfo(QStringList& sl) override;

    // Columns ordered by NewX, equal positions in definition order.
    QList<TTableColumn*> ColumnsToSorted() const;
    int ColumnIndexByName(const QString& columnName) const;

    // Loading.
    TFlowAction FocusFirstEditor();
    void LoadLocalTable(const TPelTable& table);
    void LoadDirectTable(const TPelTable& table);
    void SortData(int mode);

    // Drawing.
    void BuildHeader();
    TGridRow* AddRow();
    void FillRow(int index, int recordPos);
    void AddCard(int recordPos);
    void RefreshRows();
    void Filter() { RefreshRows(); }
    // Appends the next rows after FPos ("Load more records").
    void LoadMoreRows();
    void UpdateGridWidth();
    void ClearRows();
    void HideRowsFrom(int index);
    void FitGridHeight();
    void PositionCells(TGridRow* row);
    QColor ColorFromColumn(const QString& columnName, const TMemoryRecord& record) const;
    void ShowColumn(const QString& name, bool shown);

    // Selection.
    void SelectRow(int index);
    void CellClicked(TGridCell* cell);
    void RowClicked(TGridRow* row);
    bool GotoSelectedRecord();

    // Editing.
    QPointer<TActionScreen> FDropDownScreen;  // the column drop-down screen last opened
    // Jumps now, or queues the jump while a run goes on.
    void GotoOrQueue(const QString& target) { JumpOrQueue(target); }
    // Selects the cell's row and writes the text into its record at the cell's column.
    void WriteCellValue(TGridCell* cell, const QString& text);
    // Opens the column's drop-down screen under the editor, which takes the chosen value.
    void OpenDropDownScreen(TGridEditor* editor);
    void HideDropDownScreen();
    void DropDownButtonClicked(TGridCellInput* cell);
    void CheckClicked(TGridCellCheck* cell);
    // The row's record leaves the local table (queued for the server when the
    // table is kept offline), the dataset and the rows.
    void DeleteRow(TGridRow* row);
    // Writes an edit still open in one of this table's cells into its record: every refill,
    // rebuild and control of the table that takes no focus starts with it, or the fill would
    // put the old value back into the editor.
    void CommitOpenEdit();
    // Runs an event handler's body: an error is logged and shown, never passed to Qt.
    void GuardedEdit(const std::function<void()>& body) { Guarded(body, TGuard::LogAndShow); }
    // Takes the record shown in the row out of the dataset and the row out of the shown ones.
    void RemoveShownRecord(TGridRow* row);
    // Column layouts.
    // The user's own column order and widths (NewX, NewWidth) are kept per table in the local
    // system table and read back at Init; a layout that cannot be read is logged and the
    // designed columns stay.
    void LoadColumnLayout();
    void SaveColumnLayout();
    void ResetColumns();
    void ApplyColumnLayout(const QString& name, int left, int width);
    // Puts column a just past column b (or just before it when b lies left of a).
    void SwapColumns(int a, int b);
    // width in screen units. Only the rows in sight (and the first, which others read the order
    // from) change at once; the others when they scroll into sight, at the next fill or save.
    void ResizeColumn(int col, int width);
    // Gives the row the column widths and order it missed while out of sight.
    void ApplyPendingCells(TGridRow* row);
    void ApplyPendingCells();
    // The rows inside the scroll box's view, and the first row.
    void ApplyVisibleCells();
    void ShowColumnsDialog();
    void ShowFilterDialog();
    // Gives a header cell that allows dragging its drag handling and resize grip.
    void MakeArrangeable(THeaderLabel* cell);
    // Paging, sorting, filters and keys.
    // The sort arrow in the header.
    class TSortImage : public QLabel {
    public:
        using QLabel::QLabel;
        int Col = -1;  // the column it marks
    };
    // The arrow's room at the right of its header cell.
    static constexpr int SortArrowRoom = 23;
    QWidget* FFooter = nullptr;  // the pager bar: "|<", "<<", the page text, ">>", ">|"
    QLabel* FPosLbl = nullptr;   // the page text
    QPointer<TSortImage> FSortImg;
    enum TPagerMove { pmFirst, pmPrevious, pmNext, pmLast };
    // Rows per page: the visible-row count, or one batch when that is not given.
    int PageSize() const;
    void BuildPager();
    // A pager button; nothing happens while a run is going on.
    void PagerClick(TPagerMove move);
    void UpdatePageLabel();
    // Every column with a cell width and a filter text contains that text (any letter case).
    bool RecordPassesFilter(const TMemoryRecord& record) const;
    // Writes the records that pass the filters from FPos on into rows firstRow, firstRow+1, ...
    // (adding rows as needed); FPos ends after the last record looked at. Returns the rows filled.
    int FillRowsFrom(int firstRow, int maxRows);
    // The page fill of a refill: the page shown before, or the last one when it is gone.
    int FillPage();
    // FPage and FPos at the start of that page counted from the first record, or of the last page.
    void SkipToPage(int page);
    // Sorts by the column (a header cell's click); with an after-sort action only records the order.
    void HeaderClicked(int col);
    // Puts the sort arrow over its column's header cell again (after a move or a resize).
    void PlaceSortArrow();
    void SelectRowWithId(const QString& id);
    // The focused table's released key: 1 when used, else 0.
    int KeyUp(quint16 key, Qt::KeyboardModifiers shift);
    // Runs a user event's handler: an exception goes to the error log, never back to Qt.
    void GuardedLog(const std::function<void()>& body) { Guarded(body, TGuard::Log); }

protected:
    void NotifyEnable(bool enabled) override;
    void Rescale() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ReadColumns(const QStringList& properties);
    void LayoutChildren();
    void StackRows();
    int HeaderHeight() const;
    TGridCell* NewCell(TTableColumn& c, TGridRow* row, bool card);
    QString CellText(const TTableColumn& c, const TMemoryRecord& r, int col, bool card) const;
    QColor RowColor(int index, const TMemoryRecord& r) const;
    void FollowHorizontalScroll(int offset);

    // Sources.
    // The table definition named by FTableName; throws "Can't find table " when there is none.
    const TPelTable* TableDefinition() const;
    void CopySearchResult(TMemoryDataset& source);
    void LoadQuery(TPelmoraQuery& query);
    TFlowAction RequestJson(const TPelTable& table);
    TFlowAction RequestIntegration(const TPelTable& table);
    QString ColumnServerId(const TPelTable& table, const TTableColumn& c) const;
    void OnSearchResponse(TSendThread* sender);
    void OnTableResponse(TSendThread* sender);
    // After a server reply was read: sort, draw, and go on unless an editor took the focus.
    void FinishServerLoad();

    // What rows out of sight still miss: the last width of each resized cell (by cell index)
    // and the last column order.
    QHash<int, int> FPendingWidths;
    QList<TTableColumn*> FPendingOrder;
    // Brings the rows in sight up to date and marks the others as missing the change to come;
    // returns the rows in sight.
    QList<TGridRow*> DeferHiddenRows();
    // The grid's width, and the rows given (those not waiting for a change) as wide.
    void UpdateGridWidth(const QList<TGridRow*>& rows);

    // Record position of each record id, rebuilt at every fill.
    QHash<qint32, int> FRecordIndex;
};

void RegisterActionTable();
