#pragma once

// The editors inside an input field: the single-line edit, the memo, the check box or toggle
// switch and the popup that holds the date calendar or the time list. They hand the user's
// keys, clicks and focus changes to their input, which decides what happens.

#include "engine/PelmoraClassesTypes.h"
#include "platform/DateTimeFormat.h"

#include <QFrame>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

class QCalendarWidget;
class QListWidget;
class TActionInput;

enum TInputType {
    itAlphaNum, itAlpha, itNumber, itNumbersOnly, itDate, itTime, itCalendar, itCheck, itDropDown,
    itSignature, itToggle
};

// Whether a typed character may enter a number edit holding `text`: digits and "-"; for
// itNumber also the settings' decimal separator while the text holds none. Other kinds take
// every character.
bool NumberCharAllowed(TInputType kind, QChar ch, const QString& text);

// The 48 entries of the time list: "00:00", "00:30" ... "23:30", written with the settings'
// time separator.
QStringList TimeListEntries();

class TInsideEdit : public QLineEdit, public IDropDown {
    Q_OBJECT
public:
    explicit TInsideEdit(TActionInput* owner);

    bool FMyOnExit = false;
    TDateTime FDate = 0;
    TDateTime FTime = 0;
    bool FChangingParent = false;

    // Upper case turns every text the edit takes into capitals: typed, pasted or set.
    void SetUpperCase(bool upper);
    bool UpperCase() const { return validator() != nullptr; }

    // Stores the date and shows it in the short date format.
    void SetDate(TDateTime value);
    // Stores the time and shows it as "hh:nn".
    void SetTime(TDateTime value);

    // IDropDown
    void SetDropDownText(const QString& text) override;
    QString GetDropDownText() override { return text(); }
    TOrigin GetDropDownOrigin() override;
    QString GetDropDownOwner() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<TActionInput> FOwner;
};

class TInsideMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TInsideMemo(TActionInput* owner);

    // Keeps the text this far from the left and right edges.
    void SetSideMargins(int margin) { setViewportMargins(margin, 0, margin, 0); }
    int SideMargin() const { return viewportMargins().left(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<TActionInput> FOwner;
};

// A check box or toggle switch drawn as a picture.
class TMyCheckBox : public QWidget {
    Q_OBJECT
public:
    TMyCheckBox(TActionInput* owner, bool toggle);

    bool FIsChecked = false;
    bool FStyleToggle = false;

    bool IsChecked() const { return FIsChecked; }
    void SetIsChecked(bool value);
    // The program picture now shown ("Checked", "ToggleOn", ...), empty for none.
    QString PictureName() const { return FPictureName; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<TActionInput> FOwner;
    QString FPictureName;
    QPixmap FPicture;
};

// The popup under a date or time input.
class TInputPopup : public QFrame {
    Q_OBJECT
public:
    explicit TInputPopup(TActionInput* owner);

    QCalendarWidget* Calendar();  // created on first need
    QListWidget* ListBox();       // created on first need
    void OpenUnder(QWidget* anchor, int width, int height);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<TActionInput> FOwner;
    QCalendarWidget* FCalendar = nullptr;
    QListWidget* FListBox = nullptr;
};
