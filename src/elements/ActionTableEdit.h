#pragma once

// Editing in the table: the in-cell editor, the delete cell at the start of a row, and the
// commit of the focused editor that the window asks for before clicks elsewhere.
//
// An edit changes only the table's in-memory record; other actions read it by name. The
// editor commits when it loses the focus, on Enter, and when the window asks; a column's
// finish-editing jump is queued while a run goes on and taken when it stops.

#include "engine/PelmoraClassesTypes.h"

#include <QLabel>
#include <QLineEdit>

class TActionTable;
class TGridCellInput;
class TGridRow;

class TGridEditor : public QLineEdit, public IDropDown {
    Q_OBJECT
public:
    explicit TGridEditor(TGridCellInput* cell);

    TGridCellInput* Cell() const { return FCell; }
    // Writes a changed text into the row's record and selects the row; false when the text
    // is what the cell last held.
    bool UpdateRecord();
    // The column's finish-editing jump (now, or queued while a run goes on).
    void FinishEditing();
    // UpdateRecord, then FinishEditing when something changed.
    void Commit();
    // Enter of the on-screen keyboard: commits and gives up the focus, so that the next tap on
    // a cell, this one too, edits again.
    void FinishByKeyboard();

    // IDropDown
    void SetDropDownText(const QString& text) override;
    QString GetDropDownText() override { return text(); }
    TOrigin GetDropDownOrigin() override;
    QString GetDropDownOwner() override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The control after this one in tab order that can take the focus; none when this editor
    // is the only one.
    QWidget* NextControl() const;
    void Typed();

    TGridCellInput* FCell;
    // Focused by a tap, whose release would leave the caret where the finger was.
    bool FSelectOnRelease = false;
};

// The trash picture at the start of a row; a click deletes the row's record.
class TDeleteCell : public QLabel {
    Q_OBJECT
public:
    TDeleteCell(TActionTable* tbl, TGridRow* row, int width, int height);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TActionTable* FTbl;
    TGridRow* FRow;
};

// Commits the in-cell edit that has the focus, if any (the window's service before clicks).
void FinishFocusedTableEditing();
