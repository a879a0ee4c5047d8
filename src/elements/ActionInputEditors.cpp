/*
 * The editors an input puts inside itself: a line edit, a plain-text memo, a picture check box or
 * toggle, and a popup holding a calendar or a time list. It also holds two helpers, one for number
 * keys and one for the half-hour list. Each editor keeps a pointer to its owning input and passes
 * its keys, focus changes, clicks and picks to the owner's handlers, each call wrapped in Guarded.
 * A true answer from a key handler stops the editor's own handling of that key. The popup builds
 * its calendar or list on first use and shows only one at a time, and its event filter routes
 * their key presses to the owner's PopupKey.
 */
#include "elements/ActionInputEditors.h"

#include "engine/PelmoraUtilsImages.h"
#include "elements/ActionInput.h"
#include "platform/FormatSettings.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QValidator>
#include <QVBoxLayout>

// Answers whether a typed character may join the text. Kinds other than the two number kinds take
// anything. Numbers-only takes digits alone. Number also takes a minus sign, at any place and any
// count, and the decimal separator only once: with "." as the separator, "1.5" refuses another
// ".".
bool NumberCharAllowed(TInputType kind, QChar ch, const QString& text)
{
    if (kind != itNumber && kind != itNumbersOnly) return true;
    if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) return true;
    if (kind == itNumbersOnly) return false;
    if (ch == QLatin1Char('-')) return true;
    const QChar sep = formatSettings().DecimalSeparator;
    return ch == sep && !text.contains(sep);
}

// Gives 48 entries, every half hour from 00:00 to 23:30, with hour and minute padded to two
// digits. With ":" as the separator, i=3 gives "01:30".
QStringList TimeListEntries()
{
    // Written with the separator that a pick is split at.
    const QChar sep = formatSettings().TimeSeparator;
    QStringList out;
    for (int i = 0; i < 48; ++i)
        out << QStringLiteral("%1%2%3")
                   .arg(i / 2, 2, 10, QLatin1Char('0'))
                   .arg(sep)
                   .arg(i % 2 ? 30 : 0, 2, 10, QLatin1Char('0'));
    return out;
}

// ---- TInsideEdit ---------------------------------------------------------------------------

namespace {

// The line edit runs every change of its text through its validator, setText included, and
// keeps the text the validator hands back.
class TUpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Upper-cases the whole text and always accepts it, so lower-case letters, whether typed or
    // set, are kept in upper case.
    State validate(QString& input, int&) const override
    {
        input = input.toUpper();
        return Acceptable;
    }
};

}  // namespace

TInsideEdit::TInsideEdit(TActionInput* owner) : QLineEdit(owner), FOwner(owner)
{
}

void TInsideEdit::SetUpperCase(bool upper)
{
    // Returning when the state already matches keeps a second validator from being made.
    if (upper == UpperCase()) return;
    if (upper) {
        setValidator(new TUpperCaseValidator(this));
    } else {
        // setValidator does not delete the old validator, so it is deleted here first.
        delete validator();
        setValidator(nullptr);
    }
}

// The stored date and the shown text are set together. The text still passes through any
// upper-case validator.
void TInsideEdit::SetDate(TDateTime value)
{
    FDate = value;
    setText(DateToStr(value));
}

void TInsideEdit::SetTime(TDateTime value)
{
    FTime = value;
    setText(FormatDateTime("hh:nn", value));
}

// A drop-down pick is shown and then the input finishes at once, just as if the user had ended the
// entry.
void TInsideEdit::SetDropDownText(const QString& value)
{
    setText(value);
    if (FOwner) FOwner->Guarded([this] { FOwner->Finish(); });
}

// The place where a drop-down opens: the edit's corner mapped into the screen widget, plus that
// screen's own position, then moved down by the edit's height so the list starts at its bottom
// edge. Without a screen it falls back to the edit's position in its parent.
TOrigin TInsideEdit::GetDropDownOrigin()
{
    TOrigin o;
    QWidget* screen = FOwner ? FOwner->GetScreen() : nullptr;
    QPoint p = screen ? mapTo(screen, QPoint(0, 0)) : pos();
    if (screen) p += screen->pos();
    o.Left = float(p.x());
    o.Top = float(p.y() + height());
    o.Width = float(width());
    o.Height = float(height());
    return o;
}

QString TInsideEdit::GetDropDownOwner()
{
    return FOwner ? FOwner->GetName() : QString();
}

void TInsideEdit::keyPressEvent(QKeyEvent* event)
{
    bool swallowed = false;
    if (FOwner) FOwner->Guarded([&] { swallowed = FOwner->EditKeyDown(event); });
    if (swallowed) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
    // Enter belongs to the input (it finishes on release), not to the widgets around it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) event->accept();
}

void TInsideEdit::keyReleaseEvent(QKeyEvent* event)
{
    bool swallowed = false;
    if (FOwner) FOwner->Guarded([&] { swallowed = FOwner->EditKeyUp(event); });
    if (swallowed) event->accept();
    else QLineEdit::keyReleaseEvent(event);
}

void TInsideEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    if (FOwner) FOwner->Guarded([this] { FOwner->EditorFocusIn(); });
}

// FMyOnExit stays true through the base handling and the owner's EditorFocusOut, and is cleared
// afterwards.
void TInsideEdit::focusOutEvent(QFocusEvent* event)
{
    FMyOnExit = true;
    QLineEdit::focusOutEvent(event);
    if (FOwner) FOwner->Guarded([this] { FOwner->EditorFocusOut(); });
    FMyOnExit = false;
}

void TInsideEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    if (FOwner) FOwner->Guarded([this] { FOwner->EditorClicked(); });
}

// ---- TInsideMemo ---------------------------------------------------------------------------

TInsideMemo::TInsideMemo(TActionInput* owner) : QPlainTextEdit(owner), FOwner(owner)
{
}

void TInsideMemo::keyPressEvent(QKeyEvent* event)
{
    bool swallowed = false;
    if (FOwner) FOwner->Guarded([&] { swallowed = FOwner->EditKeyDown(event); });
    if (swallowed) event->accept();
    else QPlainTextEdit::keyPressEvent(event);
}

void TInsideMemo::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    if (FOwner) FOwner->Guarded([this] { FOwner->EditorFocusIn(); });
}

void TInsideMemo::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    if (FOwner) FOwner->Guarded([this] { FOwner->EditorFocusOut(); });
}

void TInsideMemo::mouseReleaseEvent(QMouseEvent* event)
{
    QPlainTextEdit::mouseReleaseEvent(event);
    if (FOwner) FOwner->Guarded([this] { FOwner->EditorClicked(); });
}

// ---- TMyCheckBox ---------------------------------------------------------------------------

TMyCheckBox::TMyCheckBox(TActionInput* owner, bool toggle) : QWidget(owner), FStyleToggle(toggle), FOwner(owner)
{
}

// A toggle uses the ToggleOn or ToggleOff picture, with "Rounded" appended for a rounded owner,
// and tells the owner so the fill follows. A plain check box shows "Checked" or no picture, so
// when unchecked it paints nothing.
void TMyCheckBox::SetIsChecked(bool value)
{
    FIsChecked = value;
    if (FStyleToggle) {
        FPictureName = value ? QStringLiteral("ToggleOn") : QStringLiteral("ToggleOff");
        if (FOwner && FOwner->FRounded) FPictureName += QStringLiteral("Rounded");
        if (FOwner) FOwner->ToggleLookChanged(value);
    } else {
        FPictureName = value ? QStringLiteral("Checked") : QString();
    }
    FPicture = QPixmap();
    if (!FPictureName.isEmpty()) LoadBitmapFromResource(FPicture, FPictureName);
    update();
}

void TMyCheckBox::paintEvent(QPaintEvent*)
{
    if (FPicture.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Scales the picture to fit while keeping its aspect ratio, then centres it in the box.
    const QPixmap scaled = FPicture.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    painter.drawPixmap((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled);
}

void TMyCheckBox::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // A click counts only when the release lands inside the box.
    if (FOwner && rect().contains(event->position().toPoint()))
        FOwner->Guarded([this] { FOwner->CheckBoxClick(); });
}

// ---- TInputPopup ---------------------------------------------------------------------------

TInputPopup::TInputPopup(TActionInput* owner) : QFrame(nullptr, Qt::Popup), FOwner(owner)
{
    // The frame has no parent and is a Qt::Popup, so it floats over the window and Qt closes it on
    // a click outside.
    setFrameStyle(QFrame::Box | QFrame::Plain);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
}

QCalendarWidget* TInputPopup::Calendar()
{
    if (FListBox) FListBox->hide();
    if (!FCalendar) {
        FCalendar = new QCalendarWidget(this);
        layout()->addWidget(FCalendar);
        FCalendar->installEventFilter(this);
        // The filter also goes on the calendar's child widgets that exist now, since they, not the
        // calendar, receive the keys.
        for (QWidget* w : FCalendar->findChildren<QWidget*>()) w->installEventFilter(this);
        // A click and a change of the date both take it; whichever comes first closes the popup.
        const auto take = [this](const QDate& d) {
            // Picks are ignored while the popup is hidden or the owner sets the date itself with
            // FIgnoreOnChange.
            if (FOwner && isVisible() && !FOwner->FIgnoreOnChange) FOwner->Guarded([&] { FOwner->TakeDate(d); });
        };
        connect(FCalendar, &QCalendarWidget::clicked, this, take);
        connect(FCalendar, &QCalendarWidget::selectionChanged, this, [this, take] { take(FCalendar->selectedDate()); });
    }
    FCalendar->show();
    return FCalendar;
}

QListWidget* TInputPopup::ListBox()
{
    if (FCalendar) FCalendar->hide();
    if (!FListBox) {
        FListBox = new QListWidget(this);
        layout()->addWidget(FListBox);
        FListBox->installEventFilter(this);
        connect(FListBox, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
            if (FOwner && item) FOwner->Guarded([&] { FOwner->TakeTime(item->text()); });
        });
    }
    // Filled at every opening: the entries follow the time separator of the moment.
    FListBox->clear();
    FListBox->addItems(TimeListEntries());
    FListBox->show();
    return FListBox;
}

void TInputPopup::OpenUnder(QWidget* anchor, int width, int height)
{
    resize(width, height);
    // Places the popup at the anchor's bottom-left corner, in screen coordinates.
    move(anchor->mapToGlobal(QPoint(0, anchor->height())));
    show();
}

bool TInputPopup::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && FOwner) {
        bool handled = false;
        auto* key = static_cast<QKeyEvent*>(event);
        FOwner->Guarded([&] { handled = FOwner->PopupKey(key); });
        // Only keys the owner handled are swallowed. All other events go on to the usual handling.
        if (handled) return true;
    }
    return QFrame::eventFilter(watched, event);
}
