#pragma once

// The small controls of the import dialog: the drop-down list, the read-only combo with its
// "..." button, one field row, and the dialog's images.

#include "engine/PelmoraControls.h"

#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QToolButton;

enum TImportWhat { iwField, iwSkip, iwConst, iwAction };

enum class TImportImage { GreenOk, RedNotOk, Key };
// 24 x 24 pictures drawn for the dialog.
QPixmap ImportImage(TImportImage image);

// The first two items of a row's list.
inline const char* const SkipText = "Skip";
inline const char* const ConstantText = "Constant value";

// A list that drops down below a control, at most 8 items tall; a click picks an item.
class TDropDownList : public QListWidget {
    Q_OBJECT
public:
    explicit TDropDownList(QWidget* parent);
    static constexpr int MaxShownItems = 8;

    // Shows the items below the anchor.
    void DropDown(QWidget* anchor, const QStringList& items);

signals:
    void picked(const QString& text);
};

// A read-only edit with a "..." button that drops down its items; picking one puts it in
// the edit and emits changed.
class TMyCombo : public QWidget {
    Q_OBJECT
public:
    explicit TMyCombo(QWidget* parent);

    QLineEdit* Edit;
    QToolButton* Button;
    TDropDownList* List;
    QStringList Items;

    QString Text() const;
    void SetText(const QString& text);  // without the change signal
    void DropDown();

signals:
    void changed(const QString& text);
};

// One row of the dialog: a field of the target table and where its value comes from.
class TMyImportField : public QWidget {
    Q_OBJECT
public:
    static constexpr int RowHeight = 28;

    explicit TMyImportField(QWidget* parent);

    QString FieldName;     // target column; empty for the row of a predefined rule
    QCheckBox* Check;      // the row is shown in normal use (visible in template setup)
    QLabel* Img;           // template match
    QLabel* ImgKey;        // a key column
    TClickableImage* Lbl;  // the field's display name (a click renames it in template setup)
    TMyCombo* Combo;       // its Edit shows a column name, "Skip" or "Constant value"
    QLineEdit* Edit;       // = Combo->Edit
    QToolButton* EditButton;  // = Combo->Button
    QLineEdit* EditConst;  // the constant, enabled for "Constant value" only
    QString ActionName;    // the action of a predefined rule
    QStringList Items;     // the file's column names

    // Offers "Skip", "Constant value" and the column names.
    void SetItems(const QStringList& columns);
    // iwSkip, iwConst (value: the constant) or iwField (value: the column).
    void SetImportWhat(TImportWhat what, const QString& value = QString());
    TImportWhat GetImportWhat() const;
    void SetCheckVisible(bool visible);
};
