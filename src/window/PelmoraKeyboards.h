#pragma once

// The program's own on-screen keyboard: layouts from ".keyboard" files of the app (or built
// in), keys drawn as rectangles with a character or a picture, typing into a line edit or a
// memo.

#include <QColor>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <stdexcept>

// A layout file that cannot be used.
class EKeyboardLayoutError : public std::runtime_error {
public:
    explicit EKeyboardLayoutError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// Keys per row and the rows of tab-separated tokens of each page.
struct TKeyboardLayout {
    int NumKeys = 0;
    QStringList Keys;  // the letter page, or the numeric keyboard's one page
    QStringList Nums;  // the number page of a text keyboard

    static TKeyboardLayout BuiltInText();
    static TKeyboardLayout BuiltInNumeric();
    // Line 1 the keys per row, then one row per line; in a text keyboard a line "--123" ends
    // the letter page. Throws EKeyboardLayoutError when line 1 is no positive number or the
    // first page has no row; a text file without number rows gets the built-in number page.
    static TKeyboardLayout Parse(const QString& text, bool numeric);
    static TKeyboardLayout ReadFile(const QString& path, bool numeric);
};

// The layout file that applies in the folder, empty when none: "num.keyboard" for the
// numeric keyboard; for the text keyboard the "Language" value's file, else
// "default.keyboard". The language is reduced to a bare name and names are matched without
// regard to case.
QString KeyboardLayoutFile(const QString& folder, bool numeric, const QString& language);

// The character a key types without shift, with shift, and a third that no key uses. The
// caption is drawn at the keys' font size, or smaller when it would not fit its key.
class TBtnLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr int CaptionPixelSize = 18;

    explicit TBtnLabel(QWidget* parent);
    QString Normal;
    QString Shift;
    QString AltGr;

    void SetCaption(const QString& caption);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FitCaption();
};

// A key's picture from the program's resources.
class TBtnImage : public QLabel {
    Q_OBJECT
public:
    TBtnImage(QWidget* parent, const QString& resourceName);
    const QString ResourceName;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPixmap FPicture;
};

class TCustomKeyboard;

class TKeyboardKey : public QWidget {
    Q_OBJECT
public:
    enum TKind { kChar, kShift, kEnter, kNumberPage, kLetterPage, kClose, kBackspace, kSpace, kLeft, kRight };

    TKeyboardKey(TCustomKeyboard* keyboard, TKind kind, const QString& token);

    const TKind Kind;
    const QString Token;
    TBtnLabel* Label = nullptr;
    TBtnImage* Image = nullptr;

    QColor Color() const { return FColor; }
    void SetColor(const QColor& color);
    // The character key's text for the shift state.
    void ShowShift(bool shift);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    TCustomKeyboard* FKeyboard;
    QColor FColor;
};

class TCustomKeyboard : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb BackgroundColor = 0xFF000000;
    static constexpr QRgb KeyColor = 0xFF302F37;
    static constexpr QRgb PressedColor = 0xFF78BA00;
    static constexpr QRgb DarkKeyColor = 0xFF4D4D4D;
    // The black of the keyboard that shows around each key's face.
    static constexpr int KeyGap = 2;

    explicit TCustomKeyboard(QWidget* parent);

    QStringList FKeys;
    QStringList FNums;
    QPointer<QWidget> FEditor;
    bool FShift = false;
    int FNumKeys = 0;

    // Finishes the editor's input (the main window finds the input that owns it).
    std::function<void(QWidget* editor)> OnEnter;

    // Takes the layout that applies for the keyboard's folder and the "Language" value. A bad
    // file is reported once (per file) and the built-in layout used instead.
    void LoadLayout(const QString& folder, bool numeric, const QString& language);
    void SetLayout(const TKeyboardLayout& layout);

    // Serves the editor with the letter page (or the number page): frees the keys hidden at
    // the previous rebuild, hides the current ones and builds the page (again whenever the
    // keyboard changes size). A file's page whose
    // keys do not fit on the keyboard is a bad file.
    void Init(QWidget* editor, bool numberPage);
    // Places the rows' keys on the keyboard, each row from the left by the key width. A row
    // or a column of rows that would run past the keyboard is scaled down to fit it; throws
    // EKeyboardLayoutError, making no key, when a key would then be narrower than a pixel.
    void BuildLayout(const QStringList& rows);
    void ToggleShift();

    QWidget* Editor() const { return FEditor; }
    bool NumberPage() const { return FNumberPage; }
    // The keys of the page shown, row by row.
    QList<TKeyboardKey*> Keys() const { return FCurrentKeys; }
    TKeyboardKey* FindKey(const QString& token) const;

    // What a released key does.
    void KeyAction(TKeyboardKey* key);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void AddKey(const QString& token, const QRect& rect);
    void ReportLayoutError(const QString& file, const QString& message);
    void TypeText(const QString& text);
    void Backspace();
    void MoveCaret(int delta);

    QList<TKeyboardKey*> FCurrentKeys;
    QList<QPointer<TKeyboardKey>> FOldKeys;
    bool FNumberPage = false;
    QSet<QString> FReportedFiles;
    QString FLayoutFile;  // the file of the layout in use, empty for a built-in one
    bool FNumeric = false;
};
