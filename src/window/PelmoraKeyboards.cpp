/*
 * Builds the on-screen keyboard from text layouts, either built in or parsed from a ".keyboard"
 * file. Each row is a tab-separated list of tokens, and a token's beginning picks a key kind or a
 * gap; any other token is a plain character. TCustomKeyboard turns the page shown into
 * TKeyboardKey widgets placed through FitSpans, and builds them again on each resize or page
 * switch. A released key calls KeyAction, which types into, deletes from or moves the caret of the
 * editor it serves. A layout file that fails to parse or to fit is reported once and replaced by
 * the built-in layout.
 */
#include "window/PelmoraKeyboards.h"

#include "engine/PelmoraUtilsImages.h"
#include "library/PelmoraUtilsPaths.h"
#include "library/TextFileEncoding.h"
#include "engine/Messages.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <cmath>

// The keys' pictures are resources of the library: linked in on first use.
static void InitKeyboardResources()
{
    Q_INIT_RESOURCE(keyboard);
}

// ---- layouts -------------------------------------------------------------------------------

namespace {

// Rows are written here with spaces for reading and stored tab-separated like parsed file rows, so
// "qQ wW" becomes the tokens qQ and wW joined by a tab.
QStringList Rows(std::initializer_list<const char*> rows)
{
    QStringList out;
    for (const char* r : rows) out << QString::fromUtf8(r).split(QLatin1Char(' ')).join(QLatin1Char('\t'));
    return out;
}

// Only a line exactly equal to this, with no spaces around it, splits a text layout file into its
// letter and number pages.
const QString NumberPageMarker = QStringLiteral("--123");

// Tokens are known by their beginning, tried in this order; the rest are character keys.
struct TTokenKind {
    const char* word;
    int gap;  // tenths of a key of empty space instead of a key, 0 for a key
    TKeyboardKey::TKind kind;
    const char* picture;  // a picture key, else a label
    const char* caption;
    bool sized;  // n/10 key widths follow the word
};

const TTokenKind* TokenKind(const QString& token)
{
    // Matching is by prefix and the first match wins, so BACKSPACE20 or SPACE60 finds its kind and
    // carries its width after the word. A character token that begins with one of these words is
    // taken as that kind. A nonzero gap makes OFFSET (half a key) and NONE (a whole key) empty
    // space rather than keys.
    static const TTokenKind kinds[] = {
        {"OFFSET", 5, TKeyboardKey::kChar, nullptr, nullptr, false},
        {"SHIFT", 0, TKeyboardKey::kShift, "shift", nullptr, false},
        {"ENTER", 0, TKeyboardKey::kEnter, "enter", nullptr, true},
        {"123", 0, TKeyboardKey::kNumberPage, nullptr, "123", false},
        {"ABC", 0, TKeyboardKey::kLetterPage, nullptr, "ABC", false},
        {"CLOSE", 0, TKeyboardKey::kClose, "close_keyboard", nullptr, false},
        {"BACKSPACE", 0, TKeyboardKey::kBackspace, "backspace", nullptr, true},
        {"SPACE", 0, TKeyboardKey::kSpace, nullptr, " ", true},
        {"NONE", 10, TKeyboardKey::kChar, nullptr, nullptr, false},
        {"LEFT", 0, TKeyboardKey::kLeft, "left", nullptr, false},
        {"RIGHT", 0, TKeyboardKey::kRight, "right", nullptr, false},
    };
    for (const TTokenKind& k : kinds)
        if (token.startsWith(QLatin1String(k.word))) return &k;
    // No match means a character key, whose characters are the token itself.
    return nullptr;
}

// Keys laid end to end along one side of the keyboard (a row's keys, or the rows): each at its
// start with its whole-pixel size, as the layout asks, when they all end within the side;
// otherwise all of them scaled down alike so the last ends at its edge. Throws when a key would
// then be narrower than a pixel, so no key is ever off the keyboard or too small to press.
struct TSpan {
    qreal start;
    int size;
};
QList<QPair<int, int>> FitSpans(const QList<TSpan>& spans, int side, const QString& what)
{
    // end is the exact extent of the spans; placedEnd is the extent once each start is rounded to
    // a pixel, as it would be placed unscaled.
    qreal end = 0, placedEnd = 0;
    for (const TSpan& s : spans) {
        end = qMax(end, s.start + s.size);
        placedEnd = qMax(placedEnd, std::round(s.start) + s.size);  // a long row passes an int
    }
    // Unscaled placement is kept whenever the rounded keys still end within the side, even if the
    // exact end passes it slightly.
    const bool fits = placedEnd <= side;
    const qreal scale = end > side ? side / end : 1.0;
    QList<QPair<int, int>> placed;
    placed.reserve(spans.size());
    for (const TSpan& s : spans) {
        const int from = fits ? qRound(s.start) : qRound(s.start * scale);
        // Each scaled size is the scaled end minus the rounded scaled start, so neighbours meet
        // with no gap or overlap. Example: side 100 with spans (0,50) and (50,60) gives end 110
        // and scale 100/110, so (0,45) and (45,55), the last ending exactly at 100.
        const int size = fits ? s.size : qRound((s.start + s.size) * scale) - from;
        // The throw discards everything placed so far, so the caller gets no partial result.
        if (size < 1) throw EKeyboardLayoutError(what + QStringLiteral(" do not fit on the keyboard."));
        placed.append({from, size});
    }
    return placed;
}

// "ENTER15" -> 15; a missing or bad count is one key.
int TenthsOfKey(const QString& token, const QString& word)
{
    bool ok = false;
    const int n = token.mid(word.size()).toInt(&ok);
    // "ENTER" has no digits and "ENTER0" has no positive count; both give 10, one key width.
    return ok && n > 0 ? n : 10;
}

}  // namespace

TKeyboardLayout TKeyboardLayout::BuiltInText()
{
    TKeyboardLayout l;
    l.NumKeys = 12;
    // Twelve key widths per row. The first two rows fill all twelve: the second is half a key of
    // offset, ten character keys and ENTER at one and a half.
    l.Keys = Rows({"qQ wW eE rR tT yY uU iI oO pP BACKSPACE20",
                   "OFFSET aA sS dD fF gG hH jJ kK lL ' ENTER15",
                   "SHIFT zZ xX cC vV bB nN mM , . - SHIFT",
                   "CLOSE NONE 123 SPACE60 LEFT RIGHT"});
    // The number page uses the same twelve widths. NONE and OFFSET leave empty room so that 1 to 9
    // start at 7.5 key widths in each row, and 0 sits under the middle column at 8.5.
    l.Nums = Rows({"NONE ! @ # $ % & OFFSET 1 2 3 OFFSET BACKSPACE10",
                   "NONE ( ) - _ = + OFFSET 4 5 6",
                   "NONE \\ ; : \" * / OFFSET 7 8 9",
                   "CLOSE NONE ABC SPACE30 OFFSET NONE NONE 0 , OFFSET ENTER10"});
    return l;
}

TKeyboardLayout TKeyboardLayout::BuiltInNumeric()
{
    TKeyboardLayout l;
    l.NumKeys = 4;
    // Four widths per row; the middle two rows leave the fourth column empty.
    l.Keys = Rows({"7 8 9 BACKSPACE10", "4 5 6", "1 2 3", "- 0 , ENTER10"});
    return l;
}

TKeyboardLayout TKeyboardLayout::Parse(const QString& text, bool numeric)
{
    // Lines may end in LF or CRLF. Trailing empty lines are dropped so a final newline adds no
    // row, while empty lines between rows stay as rows without keys.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();

    TKeyboardLayout l;
    bool ok = false;
    // An empty text, or a first line that is not a positive integer (surrounding spaces allowed),
    // is rejected.
    l.NumKeys = lines.isEmpty() ? 0 : lines.first().trimmed().toInt(&ok);
    if (!ok || l.NumKeys <= 0)
        throw EKeyboardLayoutError(QStringLiteral("The first line must give the number of keys per row."));
    bool numberPage = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Only the first marker switches pages, and only for a text keyboard. In a numeric layout,
        // or after the switch, a marker line is kept as an ordinary row.
        if (!numeric && !numberPage && lines.at(i) == NumberPageMarker) {
            numberPage = true;
            continue;
        }
        (numberPage ? l.Nums : l.Keys) << lines.at(i);
    }
    if (l.Keys.isEmpty()) throw EKeyboardLayoutError(QStringLiteral("The layout has no rows of keys."));
    // A letter page without its own number page still reaches numbers.
    if (!numeric && l.Nums.isEmpty()) l.Nums = BuiltInText().Nums;
    return l;
}

TKeyboardLayout TKeyboardLayout::ReadFile(const QString& path, bool numeric)
{
    QFile f(path);
    // A file that cannot be opened throws the same error as a malformed one, so the caller's
    // fallback covers both.
    if (!f.open(QIODevice::ReadOnly)) throw EKeyboardLayoutError(QStringLiteral("Can not read ") + path);
    return Parse(DecodeTextFile(f.readAll()), numeric);
}

QString KeyboardLayoutFile(const QString& folder, bool numeric, const QString& language)
{
    // The numeric keyboard ignores the language value.
    if (numeric) return FindFileNoCase(folder, QStringLiteral("num.keyboard"));
    // The app's value names a file of the folder, never a path.
    QString bare = language;
    // Backslashes become slashes so fileName strips a directory part written either way: both
    // ..\de and x/de leave de.
    bare.replace(QLatin1Char('\\'), QLatin1Char('/'));
    bare = QFileInfo(bare).fileName().trimmed();
    // An empty name, or one reduced to "." or "..", falls through to the default file. So does a
    // name with no matching file in the folder.
    if (!bare.isEmpty() && bare != QLatin1String(".") && bare != QLatin1String("..")) {
        const QString file = FindFileNoCase(folder, bare + QStringLiteral(".keyboard"));
        if (!file.isEmpty()) return file;
    }
    return FindFileNoCase(folder, QStringLiteral("default.keyboard"));
}

// ---- keys ----------------------------------------------------------------------------------

TBtnLabel::TBtnLabel(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    // The label lets mouse events through, so the key widget beneath it receives the press and
    // release.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The caption stays on the key's face, a pixel clear of its edge.
    const int margin = TCustomKeyboard::KeyGap + 1;
    // With KeyGap 2 the margin is 3 pixels on each side.
    setContentsMargins(margin, margin, margin, margin);
    QFont f = font();
    f.setPixelSize(CaptionPixelSize);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
}

void TBtnLabel::SetCaption(const QString& caption)
{
    setText(caption);
    FitCaption();
}

void TBtnLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    FitCaption();
}

void TBtnLabel::FitCaption()
{
    // Narrow keys (many per row, a small window) would cut a long caption at both ends.
    const QRect room = contentsRect();
    // A caption fits when both its ink box width and its advance fit the content width, and both
    // its ink height and the font's line height fit the content height.
    const auto fits = [&](const QFont& f) {
        const QFontMetrics metrics(f);
        const QRect ink = metrics.boundingRect(text());
        return qMax(ink.width(), metrics.horizontalAdvance(text())) <= room.width() &&
               qMax(ink.height(), metrics.height()) <= room.height();
    };
    QFont f = font();
    f.setPixelSize(CaptionPixelSize);
    while (f.pixelSize() > 1 && !fits(f)) f.setPixelSize(f.pixelSize() - 1);
    // The font is set only when the size changed, so a caption that already fits leaves the font
    // untouched.
    if (f != font()) setFont(f);
}

TBtnImage::TBtnImage(QWidget* parent, const QString& resourceName) : QLabel(parent), ResourceName(resourceName)
{
    setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // If the picture fails to load it stays null, and resizeEvent then never sets a pixmap.
    LoadBitmapFromResource(FPicture, resourceName);
}

void TBtnImage::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    if (FPicture.isNull()) return;
    // The picture box is three fifths of the key's shorter side, at least one pixel. A 50 by 40
    // key gets a 24-pixel square, with the picture kept in proportion inside it.
    const int side = qMax(1, qMin(width(), height()) * 3 / 5);
    setPixmap(FPicture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

TKeyboardKey::TKeyboardKey(TCustomKeyboard* keyboard, TKind kind, const QString& token)
    : QWidget(keyboard), Kind(kind), Token(token), FKeyboard(keyboard), FColor(QColor::fromRgba(TCustomKeyboard::KeyColor))
{
    setObjectName(token);
}

void TKeyboardKey::SetColor(const QColor& color)
{
    if (FColor == color) return;
    FColor = color;
    update();
}

void TKeyboardKey::ShowShift(bool shift)
{
    // Only character keys that have a shifted character change caption; a key such as the built-in
    // apostrophe keeps its own.
    if (Kind != kChar || !Label || Label->Shift.isEmpty()) return;
    Label->SetCaption(shift ? Label->Shift : Label->Normal);
}

void TKeyboardKey::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(FColor);
    // The black keyboard shows between the keys.
    const int gap = TCustomKeyboard::KeyGap;
    // Insetting by KeyGap on every side leaves 2 pixels of black around each face, 4 between
    // neighbours.
    p.drawRoundedRect(QRectF(rect()).adjusted(gap, gap, -gap, -gap), 4, 4);
}

void TKeyboardKey::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    // The pressed colour also marks that a press began on this key.
    SetColor(QColor::fromRgba(TCustomKeyboard::PressedColor));
}

void TKeyboardKey::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    // A release without the pressed colour, such as when no press began on this key, does nothing.
    if (FColor != QColor::fromRgba(TCustomKeyboard::PressedColor)) return;
    const bool dark = Kind == kLeft || Kind == kRight;
    SetColor(QColor::fromRgba(dark ? TCustomKeyboard::DarkKeyColor : TCustomKeyboard::KeyColor));
    // A press dragged off the key is no key stroke (the grab hides the leave).
    if (!rect().contains(event->position().toPoint())) return;
    // The keyboard may rebuild its keys from inside this call (page keys), and Init defers
    // deleting old keys for that reason.
    FKeyboard->KeyAction(this);
}

void TKeyboardKey::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    const bool dark = Kind == kNumberPage || Kind == kLetterPage;
    SetColor(QColor::fromRgba(dark ? TCustomKeyboard::DarkKeyColor : TCustomKeyboard::KeyColor));
}

// ---- keyboard ------------------------------------------------------------------------------

TCustomKeyboard::TCustomKeyboard(QWidget* parent) : QWidget(parent)
{
    // Resources are registered before any key loads its picture, and the keyboard stays hidden
    // until its owner shows it.
    InitKeyboardResources();
    setObjectName("CustomKeyboard");
    hide();
}

void TCustomKeyboard::paintEvent(QPaintEvent*)
{
    // This black fill is what shows in the gaps around the keys.
    QPainter(this).fillRect(rect(), QColor::fromRgba(BackgroundColor));
}

void TCustomKeyboard::resizeEvent(QResizeEvent* event)
{
    // Rebuilding only when keys exist means a keyboard never initialised, or whose page made no
    // keys, builds nothing on resize.
    QWidget::resizeEvent(event);
    // The keys follow the keyboard's size: the page shown is built again.
    if (!FCurrentKeys.isEmpty()) Init(FEditor, FNumberPage);
}

void TCustomKeyboard::SetLayout(const TKeyboardLayout& layout)
{
    FNumKeys = layout.NumKeys;
    FKeys = layout.Keys;
    FNums = layout.Nums;
    // A layout given directly counts as built in, so a later fit error is not reported against a
    // file; LoadLayout sets the file name after this call.
    FLayoutFile.clear();
}

void TCustomKeyboard::LoadLayout(const QString& folder, bool numeric, const QString& language)
{
    // The old pages are dropped first, and the numeric flag is kept for the fallback in Init.
    FKeys.clear();
    FNums.clear();
    FNumeric = numeric;
    const QString file = KeyboardLayoutFile(folder, numeric, language);
    if (!file.isEmpty()) {
        try {
            SetLayout(TKeyboardLayout::ReadFile(file, numeric));
            FLayoutFile = file;
            return;
        } catch (const EKeyboardLayoutError& e) {
            ReportLayoutError(file, e.message());
        }
    }
    // Reached when no file was found or after a bad file was reported.
    SetLayout(numeric ? TKeyboardLayout::BuiltInNumeric() : TKeyboardLayout::BuiltInText());
}

void TCustomKeyboard::ReportLayoutError(const QString& file, const QString& message)
{
    // Each file's error is shown at most once per keyboard, however often the file is loaded or
    // rebuilt.
    if (FReportedFiles.contains(file)) return;
    FReportedFiles.insert(file);
    ReportError(QStringLiteral("Error in keyboard layout ") + QFileInfo(file).fileName(), message);
}

void TCustomKeyboard::Init(QWidget* editor, bool numberPage)
{
    FEditor = editor;
    FNumberPage = numberPage;
    // Keys are freed one rebuild late: a page key's own handler is what rebuilds.
    for (const auto& old : FOldKeys) delete old.data();
    FOldKeys.clear();
    // Current keys are only hidden and parked in FOldKeys. Its guarded pointers turn null if a key
    // is destroyed elsewhere, so the delete at the next call meets null for a key already gone.
    for (TKeyboardKey* key : FCurrentKeys) {
        key->hide();
        FOldKeys << key;
    }
    FCurrentKeys.clear();
    try {
        // FNumberPage remembers the page so resize rebuilds show the same one.
        BuildLayout(numberPage ? FNums : FKeys);
    } catch (const EKeyboardLayoutError& e) {
        // A file whose keys do not fit is reported like any bad file and the built-in layout
        // serves; a keyboard too small even for that shows no keys.
        if (FLayoutFile.isEmpty()) return;
        ReportLayoutError(FLayoutFile, e.message());
        // SetLayout clears FLayoutFile, so the built-in layout also serves all later calls. A
        // second failure is swallowed and leaves the page without keys.
        SetLayout(FNumeric ? TKeyboardLayout::BuiltInNumeric() : TKeyboardLayout::BuiltInText());
        try {
            BuildLayout(numberPage ? FNums : FKeys);
        } catch (const EKeyboardLayoutError&) {
        }
    }
}

void TCustomKeyboard::BuildLayout(const QStringList& rows)
{
    // With no rows or no key count nothing is built, and nothing is thrown.
    if (rows.isEmpty() || FNumKeys <= 0) return;
    // The unit key is the width divided by the key count, rounded. A 600-pixel keyboard with 12
    // keys per row gives 50, so BACKSPACE20 is 100 and OFFSET is 25.
    const int keyWidth = qRound(qreal(width()) / FNumKeys);
    const int keyHeight = qRound(qreal(height()) / rows.size());
    // Every key is placed before the first is made: a layout that does not fit makes none.
    QList<TSpan> rowSpans;
    // Rows stack at whole multiples of the rounded row height. A height of 202 with 4 rows gives
    // 51-pixel rows ending at 204, which FitSpans scales back into 202.
    for (int i = 0; i < rows.size(); ++i) rowSpans.append({qreal(i) * keyHeight, keyHeight});
    const QList<QPair<int, int>> placedRows = FitSpans(rowSpans, height(), QStringLiteral("The rows"));
    QList<QPair<QString, QRect>> keys;
    for (int i = 0; i < rows.size(); ++i) {
        QStringList tokens;
        QList<TSpan> spans;
        qreal x = 0;
        for (const QString& token : rows.at(i).split(QLatin1Char('\t'))) {
            // Empty tokens from doubled tabs are skipped.
            if (token.isEmpty()) continue;
            const TTokenKind* kind = TokenKind(token);
            if (kind && kind->gap) {
                // A gap only advances x, in tenths of the key width; NONE moves one whole key.
                x += keyWidth * kind->gap / 10.0;
                continue;
            }
            // Character keys and unsized kinds are one key wide. A sized kind's width comes from
            // the count after its word.
            int size = keyWidth;
            // No key is wider than the keyboard, however large its count.
            if (kind && kind->sized)
                size = qRound(qMin<qreal>(width(), keyWidth * qreal(TenthsOfKey(token, QLatin1String(kind->word))) / 10.0));
            tokens << token;
            spans.append({x, size});
            x += size;
        }
        // Each row is fitted on its own, so a long row is squeezed to the keyboard width without
        // changing other rows.
        const QList<QPair<int, int>> placed =
            FitSpans(spans, width(), QStringLiteral("The keys of row ") + QString::number(i + 1));
        // Each key takes its row's span, so all keys of a row have the same height.
        for (qsizetype k = 0; k < tokens.size(); ++k)
            keys.append({tokens.at(k), QRect(placed.at(k).first, placedRows.at(i).first, placed.at(k).second,
                                             placedRows.at(i).second)});
    }
    // Widgets are made only after every row has been fitted, so a throw above leaves no partial
    // page.
    for (const auto& [token, rect] : keys) AddKey(token, rect);
}

void TCustomKeyboard::AddKey(const QString& token, const QRect& rect)
{
    const TTokenKind* kind = TokenKind(token);
    TKeyboardKey* key;
    // Special keys show either their picture or their fixed caption; SPACE's caption is a single
    // space.
    if (kind) {
        key = new TKeyboardKey(this, kind->kind, token);
        if (kind->picture) {
            key->Image = new TBtnImage(key, QLatin1String(kind->picture));
        } else {
            key->Label = new TBtnLabel(key);
            key->Label->Normal = QString::fromUtf8(kind->caption);
            key->Label->SetCaption(key->Label->Normal);
        }
    } else {
        // A character token gives up to three characters. "qQ" types q, and Q with shift; a
        // one-character token has no shifted form.
        key = new TKeyboardKey(this, TKeyboardKey::kChar, token);
        key->Label = new TBtnLabel(key);
        key->Label->Normal = token.left(1);
        key->Label->Shift = token.mid(1, 1);
        key->Label->AltGr = token.mid(2, 1);
        key->Label->SetCaption(key->Label->Normal);
        // A page built while shift is on shows shifted captions at once, and its shift keys are
        // lit below.
        key->ShowShift(FShift);
    }
    if (key->Kind == TKeyboardKey::kShift && FShift) key->SetColor(QColor::fromRgba(PressedColor));
    key->setGeometry(rect);
    // Caption and picture cover the whole key; the label's margins keep the text off the gap.
    if (key->Label) key->Label->setGeometry(key->rect());
    if (key->Image) key->Image->setGeometry(key->rect());
    key->show();
    FCurrentKeys << key;
}

TKeyboardKey* TCustomKeyboard::FindKey(const QString& token) const
{
    // The first key with the token wins, so of two SHIFT keys only the first is found.
    for (TKeyboardKey* key : FCurrentKeys)
        if (key->Token == token) return key;
    return nullptr;
}

void TCustomKeyboard::ToggleShift()
{
    // Shift keys are lit while shift is on. Character keys with a shifted character swap captions
    // and take the normal key colour, which also clears a pressed look.
    FShift = !FShift;
    for (TKeyboardKey* key : FCurrentKeys) {
        if (key->Kind == TKeyboardKey::kShift) {
            key->SetColor(QColor::fromRgba(FShift ? PressedColor : KeyColor));
        } else if (key->Kind == TKeyboardKey::kChar && key->Label && !key->Label->Shift.isEmpty()) {
            key->ShowShift(FShift);
            key->SetColor(QColor::fromRgba(KeyColor));
        }
    }
}

void TCustomKeyboard::KeyAction(TKeyboardKey* key)
{
    switch (key->Kind) {
    case TKeyboardKey::kChar: {
        // Shift applies only to keys that have a shifted character; others type their normal one.
        const bool shifted = FShift && !key->Label->Shift.isEmpty();
        TypeText(shifted ? key->Label->Shift : key->Label->Normal);
        // Shift lasts for one typed character or space, then turns itself off.
        if (FShift) ToggleShift();
        return;
    }
    case TKeyboardKey::kSpace:
        TypeText(QStringLiteral(" "));
        if (FShift) ToggleShift();
        return;
    case TKeyboardKey::kBackspace:
        Backspace();
        return;
    case TKeyboardKey::kLeft:
        MoveCaret(-1);
        return;
    case TKeyboardKey::kRight:
        MoveCaret(1);
        return;
    case TKeyboardKey::kShift:
        ToggleShift();
        return;
    case TKeyboardKey::kEnter:
        // Enter types nothing; it is handed to the owner's callback, only while an editor is set.
        // FEditor turns null if the editor is destroyed.
        if (OnEnter && FEditor) OnEnter(FEditor);
        return;
    // Page keys rebuild the keyboard for the same editor while this key's handler is still
    // running.
    case TKeyboardKey::kNumberPage:
        Init(FEditor, true);
        return;
    case TKeyboardKey::kLetterPage:
        Init(FEditor, false);
        return;
    case TKeyboardKey::kClose:
        // Close only hides; the keys and the editor stay for the next show.
        hide();
        return;
    }
}

namespace {
// The editor the keys may change: a line edit or a memo that takes input.
template <class T>
T* Writable(QWidget* editor)
{
    auto* e = qobject_cast<T*>(editor);
    // Disabled or read-only editors, and widgets of other classes, give null, and the key actions
    // then do nothing.
    return e && e->isEnabled() && !e->isReadOnly() ? e : nullptr;
}
}  // namespace

void TCustomKeyboard::TypeText(const QString& text)
{
    // insert replaces any selection with the text at the caret.
    if (auto* edit = Writable<QLineEdit>(FEditor)) {
        edit->insert(text);
    } else if (auto* memo = Writable<QPlainTextEdit>(FEditor)) {
        // The memo's cursor is a copy, so it is set back to move the visible caret past the
        // inserted text.
        QTextCursor c = memo->textCursor();
        c.insertText(text);
        memo->setTextCursor(c);
    }
}

void TCustomKeyboard::Backspace()
{
    if (auto* edit = Writable<QLineEdit>(FEditor)) {
        const int pos = edit->cursorPosition();
        // At the start there is nothing to delete, and a selection there is left as is.
        if (pos == 0) return;
        edit->deselect();  // only the character before the caret goes, never a selection
        edit->backspace();
    } else if (auto* memo = Writable<QPlainTextEdit>(FEditor)) {
        QTextCursor c = memo->textCursor();
        // Clearing the selection keeps the caret in place, so only the character before it goes.
        c.clearSelection();
        if (c.position() == 0) return;
        c.deletePreviousChar();
        memo->setTextCursor(c);
    }
}

void TCustomKeyboard::MoveCaret(int delta)
{
    if (auto* edit = Writable<QLineEdit>(FEditor)) {
        // A line edit moves by the whole delta without selecting.
        if (delta < 0) edit->cursorBackward(false, -delta);
        else edit->cursorForward(false, delta);
    } else if (auto* memo = Writable<QPlainTextEdit>(FEditor)) {
        // The memo moves one character in the direction of delta, whatever its size.
        memo->moveCursor(delta < 0 ? QTextCursor::Left : QTextCursor::Right);
    }
}
