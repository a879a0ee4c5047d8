/*
 * Implements a screen input that shows one of several editors: a line edit for text, numbers,
 * drop-downs, dates and times, a plain-text memo, a calendar, a check box or toggle, or a
 * signature pad. Init reads the properties, and ReadEditorKind turns the kind word into an input
 * type and an editor kind. EnsureEditor makes the editor lazily, on first show or first access;
 * enable requests made before then wait in FEditorEnabled. The value lives in FValue: SetValue
 * pushes it into the editor, and Validate pulls it back and returns an error text or an empty
 * string. Execute usually stops the run to wait for the user, and Finish, reached from Enter,
 * popups or the calendar, continues or jumps; IgnoreChanges marks the element's own edits so
 * change handlers skip them.
 */
#include "elements/ActionInput.h"

#include "elements/ActionInputLookup.h"
#include "engine/MainHost.h"
#include "engine/PelmoraControls.h"
#include "library/PelmoraUtilsDefinition.h"
#include "library/PelmoraUtilsText.h"
#include "engine/ProgressOverlay.h"
#include "engine/ScreenScaling.h"
#include "platform/FormatSettings.h"

#include <QCalendarWidget>
#include <QDate>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <cmath>

namespace {

// Shown instead of a password's value in the call stack and debug info; an empty password shows as
// empty.
const QString Masked = QStringLiteral("******");

TDateTime Today()
{
    // The current moment with its fraction of a day dropped, that is, midnight of today as a
    // TDateTime.
    return std::floor(DateTimeFromQDateTime(QDateTime::currentDateTime()));
}

TDateTime FromQDate(const QDate& d)
{
    // Gives midnight of the date, with no time part.
    return EncodeDate(d.year(), d.month(), d.day());
}

QDate ToQDate(TDateTime value)
{
    // The conversion goes through year, month and day, so any time of day in the value is lost.
    int y = 0, m = 0, d = 0;
    DecodeDate(value, y, m, d);
    return QDate(y, m, d);
}

}  // namespace

// Marks the changes the element makes to its own editor, so that change handling ignores them.
class TActionInput::IgnoreChanges {
public:
    // The previous flag is saved so nested guards restore it correctly; only the outermost guard
    // turns the flag off again.
    explicit IgnoreChanges(TActionInput& input) : FInput(input), FOld(input.FIgnoreOnChange)
    {
        input.FIgnoreOnChange = true;
    }
    ~IgnoreChanges() { FInput.FIgnoreOnChange = FOld; }

private:
    TActionInput& FInput;
    bool FOld;
};

TActionInput::TActionInput(QWidget* parent) : QWidget(parent), TScreenElement(this), FEditorFont(font())
{
    // The background shape starts filled with the element colour and without an outline; Init
    // changes both from the properties.
    FShape.Fill = true;
    FShape.FillColor = FColor;
    FShape.Stroke = false;
}

TInsideEdit* TActionInput::MadeEdit() const
{
    // Each Made* accessor casts only when the editor kind matches and otherwise returns null. None
    // of them creates the editor, so all return null before EnsureEditor has run.
    return FEditorKind == ekLine ? static_cast<TInsideEdit*>(FInsideEditor) : nullptr;
}

TInsideMemo* TActionInput::MadeMemo() const
{
    return FEditorKind == ekMemo ? static_cast<TInsideMemo*>(FInsideEditor) : nullptr;
}

TMyCheckBox* TActionInput::MadeCheckBox() const
{
    return FEditorKind == ekCheck ? static_cast<TMyCheckBox*>(FInsideEditor) : nullptr;
}

TSignature* TActionInput::MadeSignature() const
{
    return FEditorKind == ekSignature ? static_cast<TSignature*>(FInsideEditor) : nullptr;
}

TActionInput::~TActionInput()
{
    // The popup is a window of its own, not a child; the drop-down list a child of the window.
    delete FPopup;
    if (FExtras) delete FExtras->DropDownPopup.data();
}

bool TActionInput::IsTextKind() const
{
    // True only for the four free-text input types; dates, times, drop-downs, calendars, checks,
    // toggles and signatures are excluded.
    return FInputType == itAlphaNum || FInputType == itAlpha || FInputType == itNumber ||
           FInputType == itNumbersOnly;
}

// ---- definition ----------------------------------------------------------------------------

bool TInputExtras::IsEmpty() const
{
    // The extras count as empty when every string is empty and every optional colour and pointer
    // is unset, which lets Init skip allocating them.
    return MissmatchGoto.isEmpty() && ChangeGoto.isEmpty() && RequiredPrefix.isEmpty() && RequiredPostfix.isEmpty() &&
           OnClickGoto.isEmpty() && DropDownSource.isEmpty() && DropDownScreen.isEmpty() && !DropDownScreenAction &&
           DropDownKeys.isEmpty() && DropDownValues.isEmpty() && LookupTable.isEmpty() && LookupKeyField.isEmpty() &&
           LookupResultField.isEmpty() && !DisabledColor && !FocusColor &&
           !DropDownKeyFilter && !DropDownPopup;
}

const TInputExtras& TActionInput::Extras() const
{
    // Elements without extras read one shared default instance, so callers get empty strings and
    // unset colours without a null check. Writes must go through MakeExtras.
    static const TInputExtras none;
    return FExtras ? *FExtras : none;
}

TInputExtras& TActionInput::MakeExtras()
{
    // Allocates the extras on first write; the reference stays valid while FExtras is kept.
    if (!FExtras) FExtras = std::make_unique<TInputExtras>();
    return *FExtras;
}

void TActionInput::Init(const TPropIndex& properties)
{
    Place(properties);
    // The fill follows the element colour and the outline the text colour; SetColor and
    // ToggleLookChanged change the fill later.
    FColor = PropAlphaColor("$0005", properties, 0);
    FShape.FillColor = FColor;
    FTextColor = PropAlphaColor("$0008", properties, 0);
    FShape.StrokeColor = FTextColor;
    TInputExtras extras;
    // A disabled or focus colour equal to the element colour is not stored, and that includes the
    // default used when the property is absent.
    if (const TArgb c = PropAlphaColor("$0279", properties, FColor.rgba()); c.rgba() != FColor.rgba())
        extras.DisabledColor = c;
    if (const TArgb c = PropAlphaColor("$0280", properties, FColor.rgba()); c.rgba() != FColor.rgba())
        extras.FocusColor = c;
    FBorder = GetPropBool("$0292", properties, false);
    FMinCharacters = GetPropInt("$0013", properties, 0);
    FMaxCharacters = GetPropInt("$0012", properties, 0);
    FAutoNext = GetPropBool("$0264", properties, false);
    FCheckInput = GetPropBool("$0116", properties, false);
    FMissmatchGotoEnabled = GetPropBool("$0117", properties, false);
    extras.MissmatchGoto = GetPropStr("$0118", properties);
    FChangeGotoEnabled = GetPropBool("$0164", properties, false);
    extras.ChangeGoto = GetPropStr("$0165", properties);
    extras.RequiredPrefix = GetPropStr("$0014", properties);
    extras.RequiredPostfix = GetPropStr("$0015", properties);
    FDeleteBegin = GetPropInt("$0016", properties, 0);
    FDeleteEnd = GetPropInt("$0017", properties, 0);
    FReadOnly = GetPropBool("$0250", properties, false);
    FSkipReadOnly = GetPropBool("$0300", properties, false);
    FIsButton = GetPropBool("$0132", properties, false);
    extras.OnClickGoto = GetPropStr("$0321", properties);
    FClearData = GetPropBool("$0070", properties, false);
    FMultiline = GetPropBool("$0145", properties, false);
    FUseSystemFormat = GetPropBool("$0159", properties, false);
    FCheckGroup = GetPropInt("$0155", properties, 0);
    extras.DropDownSource = GetPropStr("$0158", properties);
    extras.DropDownScreen = GetPropStr("$0287", properties);
    FRounded = GetPropBool("$0232", properties, false);
    FRadius = GetPropInt("$0325", properties, 0);
    FFontSize = float(GetPropInt("$0006", properties, 0));
    extras.LookupTable = GetPropStr("$0303", properties);
    extras.LookupKeyField = GetPropStr("$0304", properties);
    extras.LookupResultField = GetPropStr("$0305", properties);
    // Extras are kept only when at least one setting in them is set; otherwise FExtras stays null
    // and Extras() answers the shared default.
    if (!extras.IsEmpty()) FExtras = std::make_unique<TInputExtras>(std::move(extras));
    const QString kindWord = GetPropStr("$0137", properties);
    FTransparent = GetPropBool("$0127", properties, false);
    // The outline thickness scales with the screen's vertical ratio; IResize recomputes it.
    FShape.Thickness = ratioY(2);
    FEditorTextColor = FTextColor;

    // Must come after FFontSize and FEditorTextColor are set, because it builds the editor font
    // from FFontSize.
    ReadEditorKind(properties, kindWord);

    if (FBorder) {
        FShape.Stroke = true;
        FShape.StrokeColor = FTextColor;
    }
    // A transparent element draws no fill, and it draws an outline only when a border was asked
    // for.
    if (FTransparent) {
        FShape.Fill = false;
        FShape.Stroke = FBorder;
    }
    FShape.Radius = CornerRadius();
    // Before the editor is made, this only updates the corner radius.
    LayoutEditor();
}

// Date, Time, Calendar, Check, Toggle and Signature return early. Any other word, unknown ones
// included, becomes a text or drop-down editor. On that path a DropDown or NumbersOnly word wins
// over the letters and number flags, the letters flag wins over the number flag, and a number
// input with the keyboard toggle becomes alphanumeric.
void TActionInput::ReadEditorKind(const TPropIndex& properties, const QString& kindWord)
{
    // The scan and keyboard settings are read only for text and drop-down kinds; the other kinds
    // never read them.
    const bool textOrDropDown = kindWord != u"Date" && kindWord != u"Time" && kindWord != u"Calendar" &&
                                kindWord != u"Check" && kindWord != u"Toggle" && kindWord != u"Signature";
    if (textOrDropDown) {
        FScan = GetPropBool("$0123", properties, false);
        FTogglekeyboard = GetPropBool("$0281", properties, false);
    }

    if (kindWord == u"Date" || kindWord == u"Time") {
        FInputType = kindWord == u"Date" ? itDate : itTime;
        FEditorKind = ekLine;
        ReadEditorFont(properties, "QLineEdit");
        return;
    }
    if (kindWord == u"Calendar") {
        FInputType = itCalendar;
        FEditorKind = ekCalendar;
        return;
    }
    if (kindWord == u"Check" || kindWord == u"Toggle") {
        FInputType = kindWord == u"Check" ? itCheck : itToggle;
        FEditorKind = ekCheck;
        return;
    }
    if (kindWord == u"Signature") {
        FInputType = itSignature;
        FEditorKind = ekSignature;
        return;
    }

    // A drop-down never takes the password setting.
    const bool password = (kindWord == u"DropDown") ? false : GetPropBool("$0124", properties, false);
    FUpperCase = GetPropBool("$0191", properties, false);
    const bool letters = GetPropBool("$0011", properties, false);
    const bool number = GetPropBool("$0010", properties, false);
    if (kindWord == u"DropDown") FInputType = itDropDown;
    else if (kindWord == u"NumbersOnly") FInputType = itNumbersOnly;
    else if (letters) FInputType = itAlpha;
    else if (number) FInputType = FTogglekeyboard ? itAlphaNum : itNumber;
    else FInputType = itAlphaNum;
    // The font is read before the multiline branch, so both the memo and the line edit inherit the
    // font of their own editor class.
    ReadEditorFont(properties, FMultiline ? "QPlainTextEdit" : "QLineEdit");

    // A multiline input is always alphanumeric text in a memo, whatever the flags chose above, and
    // returns before any password setting is applied.
    if (FMultiline) {
        FInputType = itAlphaNum;
        FEditorKind = ekMemo;
        return;
    }
    FEditorKind = ekLine;
    FPassword = password && FInputType != itDropDown;
    // Tells loggers outside the element that this value is a secret.
    if (FPassword) setProperty("secretValue", true);
}

void TActionInput::EnsureEditor()
{
    // Makes the editor once. The flag is set first so that EnableEditor calls made inside
    // CreateEditor act on the new editor instead of being stored; a request stored earlier is then
    // applied and dropped.
    if (FEditorMade) return;
    FEditorMade = true;
    CreateEditor();
    if (FEditorEnabled) EnableEditor(*FEditorEnabled);
    FEditorEnabled.reset();
    if (FInsideEditor) FInsideEditor->show();
    LayoutEditor();
}

QWidget* TActionInput::InsideEditor()
{
    // Unlike the Made* accessors, these make the editor on demand.
    EnsureEditor();
    return FInsideEditor;
}

TInsideEdit* TActionInput::Edit()
{
    EnsureEditor();
    return MadeEdit();
}

TInsideMemo* TActionInput::Memo()
{
    EnsureEditor();
    return MadeMemo();
}

TMyCheckBox* TActionInput::CheckBox()
{
    EnsureEditor();
    return MadeCheckBox();
}

TSignature* TActionInput::Signature()
{
    EnsureEditor();
    return MadeSignature();
}

QWidget* TActionInput::InsideButton()
{
    EnsureEditor();
    // The last added inside button, which LayoutEditor places furthest left; null when there is
    // none.
    return FInsideButtons.isEmpty() ? nullptr : FInsideButtons.constLast().data();
}

void TActionInput::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The editor is made on first show at the latest, so a never-shown element has no editor.
    EnsureEditor();
}

void TActionInput::CreateEditor()
{
    // Editors are created in a disabled state on a screen that is not a form, except check boxes
    // and read-only memos; Execute enables them when the run reaches the element.
    const bool form = IsFormScreen();
    switch (FEditorKind) {
    case ekCalendar:
        FCalendar = new QCalendarWidget(this);
        FInsideEditor = FCalendar;
        // A user's pick finishes the input; selections the element makes itself run under
        // IgnoreChanges and are skipped.
        connect(FCalendar, &QCalendarWidget::selectionChanged, this, [this] {
            if (FIgnoreOnChange) return;
            Guarded([this] { Finish(); });
        });
        if (!form) FCalendar->setEnabled(false);
        return;
    case ekCheck:
        FInsideEditor = new TMyCheckBox(this, FInputType == itToggle);
        MadeCheckBox()->SetIsChecked(false);
        // Only a toggle is disabled on a non-form screen; a plain check box stays enabled.
        if (FInputType == itToggle && !form) MadeCheckBox()->setEnabled(false);
        return;
    case ekSignature:
        FInsideEditor = new TSignature(this);
        return;
    case ekMemo:
        FInsideEditor = new TInsideMemo(this);
        SetUpMemo();
        MadeMemo()->setReadOnly(FReadOnly);
        if (!form && !FReadOnly) MadeMemo()->setEnabled(false);
        // Scan wins over the keyboard button when both are set, so only one of them is added.
        if (FScan || FTogglekeyboard) AddInsideButton(FScan ? ibtScan : ibtKeyboard);
        connect(MadeMemo(), &QPlainTextEdit::textChanged, this, [this] { Guarded([this] { EditTextChanged(); }); });
        return;
    case ekLine:
        break;
    }

    FInsideEditor = new TInsideEdit(this);
    SetUpEdit();
    // Date and time edits are not typed into: the value comes from the popup or the arrow keys.
    // The drop-down button appears only when the input is editable.
    if (FInputType == itDate || FInputType == itTime) {
        MadeEdit()->setReadOnly(true);
        if (!FReadOnly) AddInsideButton(ibtDropDown);
        if (FInputType == itDate) {
            // Setting today and then clearing leaves the edit empty while its stored date is
            // today, so the popup and the arrow keys start from today.
            IgnoreChanges ignore(*this);
            MadeEdit()->SetDate(Today());
            MadeEdit()->clear();
        }
        if (!form) EnableEditor(false);
        return;
    }
    if (FPassword) MadeEdit()->setEchoMode(QLineEdit::Password);
    // Upper-case conversion applies only to alphanumeric and letters inputs.
    if (FInputType == itAlphaNum || FInputType == itAlpha) MadeEdit()->SetUpperCase(FUpperCase);
    // Keyboard hints are set only on form screens and never for a password.
    if (!FPassword && form) {
        if (FInputType == itNumbersOnly) MadeEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
        else if (FInputType == itNumber) MadeEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    }
    // A drop-down is read-only; its text comes from the chosen entry.
    MadeEdit()->setReadOnly(FReadOnly || FInputType == itDropDown);
    if (FMaxCharacters > 0) MadeEdit()->setMaxLength(FMaxCharacters);
    connect(MadeEdit(), &QLineEdit::textChanged, this, [this] { Guarded([this] { EditTextChanged(); }); });
    // The drop-down button is added first, so it sits rightmost, and a scan or keyboard button
    // goes to its left.
    if (!Extras().DropDownScreen.isEmpty() || !Extras().LookupTable.isEmpty() || FInputType == itDropDown)
        AddInsideButton(ibtDropDown);
    if (FScan || FTogglekeyboard) AddInsideButton(FScan ? ibtScan : ibtKeyboard);
    if (!form) EnableEditor(false);
}

// The base colour, text colour and font in one setting each.
void TActionInput::SetUpEdit()
{
    MadeEdit()->setFrame(false);
    MadeEdit()->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = MadeEdit()->palette();
    // Its inside buttons outline themselves, pressed, in the colour under them.
    pal.setColor(QPalette::Window, ScreenColor());
    // The base is transparent so the element's painted shape shows through the edit.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, ColorOrInvalid(FEditorTextColor));
    pal.setColor(QPalette::WindowText, ColorOrInvalid(FEditorTextColor));
    MadeEdit()->setPalette(pal);
    MadeEdit()->setFont(FEditorFont);
    // Vertical centring is fixed; only the horizontal alignment comes from the properties.
    MadeEdit()->setAlignment(FAlignment | Qt::AlignVCenter);
}

void TActionInput::SetUpMemo()
{
    MadeMemo()->setFrameStyle(QFrame::NoFrame);
    MadeMemo()->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QPalette pal = MadeMemo()->palette();
    // Its scroll bars outline themselves in the colour under them.
    pal.setColor(QPalette::Window, ScreenColor());
    // The transparent base lets the element's painted shape show through the memo.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, ColorOrInvalid(FEditorTextColor));
    pal.setColor(QPalette::WindowText, ColorOrInvalid(FEditorTextColor));
    MadeMemo()->setPalette(pal);
    MadeMemo()->setFont(FEditorFont);
}

void TActionInput::ReadEditorFont(const TPropIndex& properties, const char* editorClass)
{
    // The font size is scaled by the screen's vertical ratio.
    FEditorFont = ElementFont(InheritedFont(this, editorClass), ratioY(FFontSize),
                              ElementFontFamily(GetPropStr("$0182", properties)),
                              GetPropBool("$0007", properties, false));
    // An alignment value of 1 is right, 2 is centred, and anything else, 0 included, is left.
    switch (GetPropInt("$0080", properties, 0)) {
    case 1: FAlignment = Qt::AlignRight; break;
    case 2: FAlignment = Qt::AlignHCenter; break;
    default: FAlignment = Qt::AlignLeft; break;
    }
}

void TActionInput::AddInsideButton(TInsideButtonType type)
{
    // Buttons are children of the editor, so the editor must exist first; LayoutEditor places
    // them.
    QWidget* parent = FInsideEditor;
    const auto pressed = [this, type] { Guarded([this, type] { InsideButtonPressed(type); }); };
    QWidget* button = nullptr;
    // NewScanButtons chooses between the drawn button and a flat bold "..." push button; both
    // route clicks through Guarded to InsideButtonPressed.
    if (Pelmora::NewScanButtons) {
        auto* b = new TInsideButton(parent, type, FRounded);
        connect(b, &TInsideButton::clicked, this, pressed);
        button = b;
    } else {
        auto* b = new QPushButton(QStringLiteral("..."), parent);
        b->setFlat(true);
        b->setFocusPolicy(Qt::NoFocus);
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
        connect(b, &QPushButton::clicked, this, pressed);
        button = b;
    }
    button->setProperty("insideButtonType", int(type));
    button->show();
    FInsideButtons.append(button);
}

void TActionInput::InsideButtonPressed(TInsideButtonType type)
{
    // Clicks are ignored while the run is busy. The drop-down button opens the date popup, the
    // time list or the host's drop-down, depending on the input type.
    if (IsRunning()) return;
    if (type == ibtDropDown) {
        if (FInputType == itDate) OpenDatePopup();
        else if (FInputType == itTime) OpenTimeList();
        else if (auto& open = ElementServices().OpenDropDown) open(*this);
        return;
    }
    // The keyboard button draws only; the scan button opens the camera.
    if (!FScan) return;
    if (auto& show = ElementServices().ShowScanForm) show(this);
}

qreal TActionInput::CornerRadius() const
{
    if (!FRounded) return 0;
    const qreal half = height() / 2.0;
    // With rounding, height 40 and FRadius 10 where ratioY(10) is 10, the radius is 10. If
    // ratioY(10) were 25, which is not below half of 40, the fallback applies: 20 for a line edit.
    if (FRadius > 0 && ratioY(float(FRadius)) < half) return ratioY(float(FRadius));
    // The memo rounds like one line of its text, the edit like the whole element.
    return FEditorKind == ekMemo ? QFontMetricsF(FEditorFont).lineSpacing() / 2.0 : half;
}

void TActionInput::LayoutEditor()
{
    FShape.Radius = CornerRadius();
    if (!FInsideEditor) return;
    // With a border, the editor is inset by 2 pixels on each side so the outline stays visible.
    const int m = FBorder ? 2 : 0;
    FInsideEditor->setGeometry(rect().adjusted(m, m, -m, -m));
    if (MadeEdit() && FRounded) {
        // A rounded edit keeps its text a quarter of the height from each side, for example 10
        // pixels in a 40-pixel element.
        const int q = height() / 4;
        MadeEdit()->setTextMargins(q, 0, q, 0);
    }
    if (MadeMemo() && FRounded && FAlignment == Qt::AlignLeft) {
        const int side = int(std::lround(FShape.Radius / 2));
        MadeMemo()->SetSideMargins(side);
    }
    // The buttons stand side by side from the right edge, the first created rightmost.
    int right = FInsideEditor->width();
    for (QWidget* button : std::as_const(FInsideButtons)) {
        if (!button) continue;
        const int h = FInsideEditor->height();
        // Buttons are square when NewScanButtons is set, otherwise 30 pixels wide. With an editor
        // 200 wide and 36 high and two square buttons, the first goes at x 164 and the second at x
        // 128.
        const int w = Pelmora::NewScanButtons ? h : 30;
        right -= w;
        button->setGeometry(right, 0, w, h);
    }
    // The right text margin then covers all the buttons, 72 in that example, and replaces the
    // quarter-height margin on that side.
    if (MadeEdit() && right < FInsideEditor->width()) {
        const QMargins tm = MadeEdit()->textMargins();
        MadeEdit()->setTextMargins(tm.left(), tm.top(), FInsideEditor->width() - right, tm.bottom());
    }
    // An open popup follows the element: the same width and three times its height.
    if (FPopup) FPopup->resize(width(), height() * 3);
    update();
}

void TActionInput::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutEditor();
}

void TActionInput::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    FShape.Paint(painter, rect());
}

void TActionInput::SetEditorTextColor(const QColor& c)
{
    FEditorTextColor = c;
    // Before the editor exists, the colour is only stored; SetUpEdit or SetUpMemo applies it when
    // the editor is made.
    if (FEditorMade) ApplyEditorTextColor();
}

void TActionInput::ApplyEditorTextColor()
{
    // Only the line edit and the memo take a text colour; other editors are left alone.
    QWidget* editor = MadeEdit() ? static_cast<QWidget*>(MadeEdit()) : static_cast<QWidget*>(MadeMemo());
    if (!editor) return;
    QPalette pal = editor->palette();
    pal.setColor(QPalette::Text, ColorOrInvalid(FEditorTextColor));
    pal.setColor(QPalette::WindowText, ColorOrInvalid(FEditorTextColor));
    editor->setPalette(pal);
}

void TActionInput::EnableEditor(bool enable)
{
    // Before the editor exists, only the last request is kept, and EnsureEditor applies it once
    // the editor is made.
    if (!FEditorMade) {
        FEditorEnabled = enable;
        return;
    }
    if (FInsideEditor) FInsideEditor->setEnabled(enable);
    for (QWidget* button : std::as_const(FInsideButtons))
        if (button) button->setEnabled(enable);
}

// ---- values --------------------------------------------------------------------------------

QString TActionInput::DateValueText(TDateTime date) const
{
    // Without the system format, dates are held as a four-digit year, month and day joined by
    // dashes; ParseDateValue reads the same form back.
    return FUseSystemFormat ? DateToStr(date) : FormatDateTime("yyyy-mm-dd", date);
}

TDateTime TActionInput::ParseDateValue(const QString& value) const
{
    return FUseSystemFormat ? StrToDate(value) : IsoStrToDate(value);
}

QString TActionInput::GetValue(const QString&, IAction*)
{
    // Validation first refreshes FValue from the editor. Its error text is dropped here, so the
    // value is returned even when it does not pass.
    Validate();
    return FValue;
}

void TActionInput::SetValue(const QString&, const QString& value)
{
    // The value is shown in the editor under IgnoreChanges, so no change handler or goto fires;
    // each type shows the text its own way.
    EnsureEditor();
    FValue = value;
    IgnoreChanges ignore(*this);
    switch (FInputType) {
    case itDate:
        if (value.isEmpty()) {
            MadeEdit()->SetDate(Today());
            MadeEdit()->clear();
        } else {
            MadeEdit()->SetDate(ParseDateValue(value));
        }
        break;
    case itTime:
        if (value.isEmpty()) MadeEdit()->clear();
        else MadeEdit()->SetTime(StrToTime(value));
        break;
    case itDropDown:
        if (value.isEmpty()) {
            MadeEdit()->clear();
        } else if (const TInputExtras& x = Extras(); !x.DropDownKeys.isEmpty()) {
            const int i = int(x.DropDownKeys.indexOf(value));
            MadeEdit()->setText(i >= 0 ? x.DropDownValues.value(i) : QString());
        }
        break;
    case itCalendar:
        FCalendar->setSelectedDate(value.isEmpty() ? QDate::currentDate() : ToQDate(ParseDateValue(value)));
        break;
    case itCheck:
    case itToggle:
        // Only the exact text 1 checks the box; anything else unchecks it and sets the value to 0.
        if (value == QLatin1String("1")) {
            MadeCheckBox()->SetIsChecked(true);
        } else {
            MadeCheckBox()->SetIsChecked(false);
            FValue = QStringLiteral("0");
        }
        break;
    case itSignature:
        // A signature ignores the text; only FValue changes.
        break;
    default:
        if (MadeMemo()) MadeMemo()->setPlainText(value);
        else MadeEdit()->setText(value);
        break;
    }
}

QString TActionInput::Validate()
{
    // A text editor not made yet has never taken a text; the other kinds answer from theirs.
    const bool textEditor = FEditorKind == ekLine || FEditorKind == ekMemo;
    if (!textEditor) EnsureEditor();
    // Order matters: the raw text is type-checked first, then the configured leading and trailing
    // characters are dropped, then the length and affix checks run on what remains.
    switch (FInputType) {
    case itDate:
    case itTime:
    case itSignature:
        // Date, time and signature values are set when they are taken, so there is nothing to read
        // back.
        return QString();
    case itCalendar:
        FValue = DateValueText(FromQDate(FCalendar->selectedDate()));
        return QString();
    case itCheck:
    case itToggle:
        FValue = MadeCheckBox()->IsChecked() ? QStringLiteral("1") : QStringLiteral("0");
        return QString();
    case itDropDown:
        // A drop-down's value is the chosen key, set outside this method; only its emptiness is
        // checked.
        if (FValue.trimmed().isEmpty() && FMinCharacters > 0) return QStringLiteral("Insert something.");
        return QString();
    default:
        break;
    }
    if (FEditorKind == ekMemo) {
        FValue = MadeMemo() ? MadeMemo()->toPlainText() : QString();
        return QString();
    }

    const QString text = MadeEdit() ? MadeEdit()->text() : QString();
    // An empty edit clears the value even when a lookup table otherwise keeps FValue.
    if (text.isEmpty()) FValue.clear();
    if (FInputType == itAlpha) {
        for (const QChar ch : text)
            if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) return QStringLiteral("No numbers allowed.");
    }
    // The number checks run only when a minimum length is set, so an optional number field accepts
    // any text.
    if (FInputType == itNumber && FMinCharacters > 0) {
        try {
            StrToFloatAny(text);
        } catch (const std::exception&) {
            return QStringLiteral("Insert number.");
        }
    }
    if (FInputType == itNumbersOnly && FMinCharacters > 0) {
        qint32 n = 0;
        if (!TryStrToInt(text, n)) return QStringLiteral("Insert number.");
    }
    // With a lookup table, FValue holds the looked-up result set outside this method, not the
    // typed text. If that result is empty, the typed text is cleared so no unmatched text stays on
    // show.
    if (Extras().LookupTable.isEmpty()) {
        FValue = text;
    } else if (FValue.isEmpty() && MadeEdit()) {
        IgnoreChanges ignore(*this);
        MadeEdit()->clear();
    }
    // For example, text ABC12345X with delete begin 3 and delete end 1 gives 12345. Counts larger
    // than the text leave it empty.
    if (FDeleteBegin > 0) FValue = FValue.mid(FDeleteBegin);
    if (FDeleteEnd > 0) FValue.chop(std::min<qsizetype>(FDeleteEnd, FValue.size()));
    if (FValue.trimmed().isEmpty() && FMinCharacters > 0) return QStringLiteral("Insert something.");
    // The length and prefix checks run only when input checking is on.
    if (FCheckInput) {
        if (FValue.size() < FMinCharacters)
            return "Insert at least " + QString::number(FMinCharacters) + " characters.";
        if (FValue.size() > FMaxCharacters)
            return "You can only insert " + QString::number(FMaxCharacters) + " characters.";
        const TInputExtras& x = Extras();
        if (!x.RequiredPrefix.isEmpty() && !FValue.startsWith(x.RequiredPrefix))
            return "Must start with " + x.RequiredPrefix + ".";
        if (!x.RequiredPostfix.isEmpty() && !FValue.endsWith(x.RequiredPostfix))
            return "Must end with " + x.RequiredPostfix + ".";
    }
    return QString();
}

// ---- the run -------------------------------------------------------------------------------

TFlowAction TActionInput::Execute(bool)
{
    // Any progress overlay is removed before the input waits for the user.
    ProgressOverlay::free();
    // A run started by a change goto comes back through this element. Each such pass is counted
    // and answered with faStop, and a read-only edit gets focus and its selection back.
    if (FExecutingOnChange > 0) {
        --FExecutingOnChange;
        if (MadeEdit() && MadeEdit()->isReadOnly()) {
            MadeEdit()->setFocus();
            MadeEdit()->selectAll();
        }
        return faStop;
    }
    // Hidden inputs, disabled inputs, and read-only inputs marked to be skipped let the run go on.
    if (isHidden() || !FIsEnabled || (FReadOnly && FSkipReadOnly)) return faNext;
    EnsureEditor();
    const bool form = IsFormScreen();
    if (!form) EnableEditor(true);
    // Clearing on entry resets the editor under IgnoreChanges; dates and times restart at the
    // present moment.
    if (FClearData) {
        IgnoreChanges ignore(*this);
        FValue.clear();
        switch (FInputType) {
        case itDate:
            MadeEdit()->SetDate(Today());
            break;
        case itTime:
            MadeEdit()->SetTime(DateTimeFromQDateTime(QDateTime::currentDateTime()));
            break;
        case itCalendar:
            FCalendar->setSelectedDate(QDate::currentDate());
            break;
        case itCheck:
        case itToggle:
            MadeCheckBox()->SetIsChecked(false);
            break;
        case itSignature:
            MadeSignature()->Clear();
            break;
        default:
            if (MadeMemo()) MadeMemo()->clear();
            else if (MadeEdit()) MadeEdit()->clear();
            break;
        }
    }
    if (MadeEdit()) MadeEdit()->selectAll();
    if (MadeMemo()) MadeMemo()->selectAll();
    // On a non-form screen, a date, time or drop-down input opens its picker at once, and the run
    // waits for the pick.
    if (!form) {
        if (FInputType == itDate) {
            OpenDatePopup();
            return faStop;
        }
        if (FInputType == itTime) {
            OpenTimeList();
            return faStop;
        }
        if (FInputType == itDropDown) {
            if (auto& open = ElementServices().OpenDropDown) open(*this);
            return faStop;
        }
    }
    // Check boxes, toggles and signatures do not hold the run; every other input takes focus and
    // stops it.
    if (FInputType == itCheck || FInputType == itSignature || FInputType == itToggle) return faNext;
    if (FInsideEditor) FInsideEditor->setFocus();
    return faStop;
}

void TActionInput::Finish()
{
    // The run is the one that goes on; the user's finish waits for it to stop.
    if (IsRunning() || !AppPanel) return;
    EnsureEditor();
    const bool form = IsFormScreen();
    switch (FInputType) {
    case itDate:
    case itTime:
    case itCalendar:
        // Date, time and calendar picks jump to the change goto when it is enabled; otherwise, on
        // a non-form screen, the run continues after this element.
        if (FChangeGotoEnabled) JumpAndRun(Extras().ChangeGoto);
        else if (!form) ContinueAfterThis();
        return;
    case itDropDown:
        if (!form) ContinueAfterThis();
        return;
    case itCheck:
    case itToggle:
    case itSignature:
        return;
    default:
        break;
    }
    if (MadeMemo()) {
        if (!form) EnableEditor(false);
        MainHost().HideKeyboard();
        ContinueAfterThis();
        return;
    }
    // Skips when the change came from the element, a finish is already under way, or the edit's
    // FMyOnExit flag is set. The Reset guard clears FInOnChange on every way out, exceptions
    // included.
    if (FIgnoreOnChange || FInOnChange || (MadeEdit() && MadeEdit()->FMyOnExit)) return;
    FInOnChange = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{FInOnChange};
    // A failed validation with no mismatch goto leaves the run stopped on this element.
    if (Validate().isEmpty()) {
        if (!form) EnableEditor(false);
        MainHost().HideKeyboard();
        ContinueAfterThis();
    } else if (FMissmatchGotoEnabled) {
        JumpAndRun(Extras().MissmatchGoto);
    }
}

void TActionInput::EditTextChanged()
{
    if (FInputType == itDate || FInputType == itTime) return;
    // Typed while the list is open: a lookup, not yet the input's value.
    if (IsDropDownListOpen(*this)) return;
    // Auto-next continues once the value passes validation and has exactly the maximum length, for
    // example at the eighth character of an eight-character code.
    if (FAutoNext) {
        if (Validate().isEmpty() && FValue.size() == FMaxCharacters) ContinueAfterThis();
        return;
    }
    if (FIgnoreOnChange || !FChangeGotoEnabled) return;
    // Otherwise an enabled change goto is jumped to or queued, and the count lets Execute
    // recognise the pass it causes.
    ++FExecutingOnChange;
    JumpOrQueue(Extras().ChangeGoto);
}

// ---- keys, clicks and focus ----------------------------------------------------------------

bool TActionInput::EditKeyDown(QKeyEvent* event)
{
    // Returning true swallows the key; while the run is busy, every key is swallowed.
    if (IsRunning()) return true;
    const quint16 vk = VirtualKeyCode(event);
    const QString typed = event->text();
    const QChar keyChar = typed.isEmpty() ? QChar() : typed.at(0);
    // Panel shortcut keys take precedence over the editor.
    if (AppPanel && (vk != 0 || !keyChar.isNull()) && AppPanel->IsShortcutKey(vk, keyChar)) return true;
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // A plain Enter resets the change-goto count; while the focused table's screen is an
    // auto-complete, Enter is swallowed here.
    if (vk == 13 && plain) {
        FExecutingOnChange = 0;
        IAction* table = Pelmora::FocusedTable;
        TActionScreen* s = table ? table->GetScreen() : nullptr;
        if (s && s->FScreenType == stAutoComplete) return true;
    }
    switch (FInputType) {
    case itDate:
        // In a date edit, Space opens the popup, and Up and Down move the date forward or back by
        // one day.
        if (vk == 32) {
            OpenDatePopup();
            return true;
        }
        if (vk == 38 || vk == 40) {
            MadeEdit()->SetDate(MadeEdit()->FDate + (vk == 38 ? 1 : -1));
            return true;
        }
        return false;
    case itTime:
        if (vk == 32) {
            OpenTimeList();
            return true;
        }
        if (vk == 38 || vk == 40) {
            // Up and Down move a time by one minute, that is 1/1440 of a day.
            MadeEdit()->SetTime(MadeEdit()->FTime + (vk == 38 ? 1.0 : -1.0) / (24 * 60));
            return true;
        }
        return false;
    case itNumber:
    case itNumbersOnly: {
        // Control characters such as Backspace pass to the editor; any other character is refused
        // when NumberCharAllowed rejects it for the current text.
        if (keyChar.isNull() || keyChar.category() == QChar::Other_Control) return false;
        return !NumberCharAllowed(FInputType, keyChar, MadeEdit() ? MadeEdit()->text() : QString());
    }
    default:
        return false;
    }
}

bool TActionInput::EditKeyUp(QKeyEvent* event)
{
    if (FInputType == itDate || FInputType == itTime || !MadeEdit()) return false;
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // The input finishes on the release of a plain Enter, and not while a table has focus.
    if (VirtualKeyCode(event) != 13 || !plain || Pelmora::FocusedTable) return false;
    if (IsRunning()) return true;
    if (FScan) {
        // A scanning input first hands the edit's text to the scanned-barcode service.
        if (auto& scanned = ElementServices().SetScannedBarcode) scanned(MadeEdit()->text());
    }
    Finish();
    return true;
}

void TActionInput::ShowKeyboardIfAsked()
{
    // The on-screen keyboard appears only in those keyboard modes, in its number form for number
    // inputs.
    if (!Pelmora::OnScreenKeyboardMode && !Pelmora::CustomKeyboardMode) return;
    if (auto& show = ElementServices().ShowKeyboard) show(FInsideEditor, FInputType == itNumber);
}

void TActionInput::EditorFocusIn()
{
    if (FInputType == itDate || FInputType == itTime) return;
    // The focus colour replaces the fill only when it differs from the element colour.
    if (FocusColor() != FColor) SetColor(FocusColor());
    ShowKeyboardIfAsked();
}

void TActionInput::EditorFocusOut()
{
    if (FInputType == itDate || FInputType == itTime) return;
    if (FocusColor() != FColor) SetColor(FColor);
    // Leaving the editor also hides the screen's auto-complete list.
    if (Screen) Screen->HideAutoComplete();
}

void TActionInput::EditorClicked()
{
    if (FInputType == itDate || FInputType == itTime) return;
    ShowKeyboardIfAsked();
}

void TActionInput::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    Guarded([this] {
        // The element acts as a button only for single-line text, and a click does nothing while
        // the editor already has focus. On a form screen it only jumps to the on-click goto.
        // Elsewhere it first sends the panel a jump notification and then either enables and
        // focuses the editor or jumps.
        if (!FIsButton || !IsSingleLineText() || IsRunning()) return;
        EnsureEditor();
        if (FInsideEditor && FInsideEditor->hasFocus()) return;
        if (IsFormScreen()) {
            if (!Extras().OnClickGoto.isEmpty()) JumpAndRun(Extras().OnClickGoto);
            return;
        }
        if (AppPanel) AppPanel->Notify(ntJump, QString(), Screen);
        if (Extras().OnClickGoto.isEmpty()) {
            EnableEditor(true);
            if (FInsideEditor) FInsideEditor->setFocus();
        } else {
            JumpAndRun(Extras().OnClickGoto);
        }
    });
}

void TActionInput::CheckBoxClick()
{
    if (FReadOnly || !MadeCheckBox()) return;
    // In a check group the box acts as a radio button: clicking cannot uncheck a checked one.
    if (FCheckGroup > 0 && MadeCheckBox()->IsChecked()) return;
    MadeCheckBox()->SetIsChecked(!MadeCheckBox()->IsChecked());
    // Checking one sets every other input with the same group number and a different name to 0.
    if (FCheckGroup > 0 && AppPanel) {
        for (IAction* a : AppPanel->FActions) {
            auto* other = dynamic_cast<TActionInput*>(a);
            if (other && other->FName != FName && other->FCheckGroup == FCheckGroup) other->SetValue(QString(), "0");
        }
    }
    if (FChangeGotoEnabled) JumpOrQueue(Extras().ChangeGoto);
}

void TActionInput::ToggleLookChanged(bool checked)
{
    // A toggle shows its state by filling with the text colour when on and with the element colour
    // when off.
    FShape.FillColor = checked ? FTextColor : FColor;
    update();
}

void TActionInput::SetColor(const QColor& color)
{
    FShape.FillColor = color;
    // The outline is reset to the text colour with every fill change.
    FShape.StrokeColor = FTextColor;
    update();
}

// ---- popups --------------------------------------------------------------------------------

bool TActionInput::IsPopupOpen() const
{
    return FPopup && FPopup->isVisible();
}

void TActionInput::OpenDatePopup()
{
    EnsureEditor();
    if (!MadeEdit()) return;
    MadeEdit()->setFocus();
    // The popup is made once and reused for both the calendar and the time list. FCalendar is
    // repointed to the popup's calendar, which is how PopupKey tells a popup calendar from an
    // inline one by its parent.
    if (!FPopup) FPopup = new TInputPopup(this);
    FCalendar = FPopup->Calendar();
    {
        // Showing the edit's date is done under IgnoreChanges, so it is not taken as a pick.
        IgnoreChanges ignore(*this);
        FCalendar->setSelectedDate(ToQDate(MadeEdit()->FDate));
    }
    FPopup->OpenUnder(this, 275, 160);
    FCalendar->setFocus();
}

void TActionInput::OpenTimeList()
{
    EnsureEditor();
    if (!MadeEdit()) return;
    MadeEdit()->setFocus();
    if (!FPopup) FPopup = new TInputPopup(this);
    FListBox = FPopup->ListBox();
    const int rowHeight = FListBox->sizeHintForRow(0);
    const QMargins pad = FPopup->contentsMargins();
    // Eight rows plus the popup's padding and the list frame: 20-pixel rows, 4 pixels of padding
    // at top and bottom and a 1-pixel frame give 170.
    const int height = int(std::lround(rowHeight * 8.0)) + pad.top() + pad.bottom() + 2 * FListBox->frameWidth();
    FPopup->OpenUnder(this, width(), height);
    FListBox->setFocus();
    FListBox->setCurrentRow(0);
}

bool TActionInput::PopupKey(QKeyEvent* event)
{
    const quint16 vk = VirtualKeyCode(event);
    // Escape always closes the popup and finishes.
    if (vk == 27) {
        PopupEscape();
        return true;
    }
    // Only a popup calendar on a date input takes Enter and the arrow keys: left and right move
    // one day, up and down one week.
    if (FPopup && FCalendar && FCalendar->parentWidget() == FPopup && FInputType == itDate) {
        switch (vk) {
        case 13: TakeDate(FCalendar->selectedDate()); return true;
        case 37: case 39: case 38: case 40: {
            // The calendar's change then takes the moved date.
            const int days = vk == 37 ? -1 : vk == 39 ? 1 : vk == 38 ? -7 : 7;
            FCalendar->setSelectedDate(FCalendar->selectedDate().addDays(days));
            return true;
        }
        default: return false;
        }
    }
    if (FListBox && vk == 13) {
        // Enter in the time list takes the current entry; with no current entry the key is still
        // swallowed.
        if (QListWidgetItem* item = FListBox->currentItem()) TakeTime(item->text());
        return true;
    }
    return false;
}

void TActionInput::TakeDate(const QDate& date)
{
    // Invalid dates are ignored. The value text is stored first, then shown in the edit without
    // change handling, then the popup closes and the input finishes.
    if (!date.isValid() || !MadeEdit()) return;
    const TDateTime d = FromQDate(date);
    FValue = DateValueText(d);
    {
        IgnoreChanges ignore(*this);
        MadeEdit()->SetDate(d);
    }
    if (!IsFormScreen()) EnableEditor(false);
    if (FPopup) FPopup->hide();
    Finish();
}

void TActionInput::TakeTime(const QString& entry)
{
    if (!MadeEdit()) return;
    // With ':' as the separator, the entry 09:30 gives hour 9, minute 30 and the value text 09:30.
    const QStringList parts = entry.split(formatSettings().TimeSeparator);
    const int h = StrToInt(parts.value(0));
    const int m = StrToInt(parts.value(1));
    const TDateTime t = EncodeTime(h, m, 0, 0);
    FValue = FormatDateTime("hh:nn", t);
    {
        IgnoreChanges ignore(*this);
        MadeEdit()->SetTime(t);
    }
    if (!IsFormScreen()) EnableEditor(false);
    if (FPopup) FPopup->hide();
    Finish();
}

void TActionInput::PopupEscape()
{
    if (FPopup) FPopup->hide();
    // Closing without a pick still runs Finish, with the value unchanged.
    Finish();
}

// ---- notifications -------------------------------------------------------------------------

void TActionInput::NotifyEnable(bool enable)
{
    FIsEnabled = enable;
    setEnabled(enable);
    // The fill changes only when a disabled colour different from the element colour is
    // configured.
    if (DisabledColor() != FColor) SetColor(enable ? QColor(FColor) : DisabledColor());
}

void TActionInput::NotifyColor(const QColor& c)
{
    SetColor(c);
}

void TActionInput::NotifyTextColor(const QColor& c)
{
    // These editors have no text to colour.
    if (FInputType == itCalendar || FInputType == itCheck || FInputType == itToggle || FInputType == itSignature)
        return;
    SetEditorTextColor(c);
}

void TActionInput::NotifyClear(const QString&)
{
    // Clearing runs under IgnoreChanges, so it fires no change goto.
    IgnoreChanges ignore(*this);
    if (!FEditorMade) {
        // An editor not made yet shows nothing and starts cleared; only the value is reset.
        if (FInputType == itCheck || FInputType == itToggle) FValue = QStringLiteral("0");
        else if (FInputType != itCalendar && FInputType != itSignature) FValue.clear();
        return;
    }
    switch (FInputType) {
    case itDate:
        // As when the editor is made, the stored date becomes today while the shown text is empty.
        MadeEdit()->SetDate(Today());
        FValue.clear();
        MadeEdit()->clear();
        break;
    case itCalendar:
        FCalendar->setSelectedDate(QDate::currentDate());
        break;
    case itTime:
    case itDropDown:
        FValue.clear();
        MadeEdit()->clear();
        break;
    case itCheck:
    case itToggle:
        FValue = QStringLiteral("0");
        MadeCheckBox()->SetIsChecked(false);
        break;
    case itSignature:
        MadeSignature()->Clear();
        break;
    default:
        FValue.clear();
        if (MadeMemo()) MadeMemo()->clear();
        else MadeEdit()->clear();
        break;
    }
}

void TActionInput::NotifyOther(TNotifyType aType, const QString& params)
{
    switch (aType) {
    case ntPrepareApp:
        // The drop-down services are optional; each runs only when the host has set it.
        if (auto& prepare = ElementServices().PrepareDropDown) prepare(*this);
        break;
    case ntExecute:
        // A drop-down refills when the executed action is its source.
        if (!Extras().DropDownSource.isEmpty() && params == Extras().DropDownSource)
            if (auto& refill = ElementServices().RefillDropDown) refill(*this);
        break;
    case ntSetFocus:
        EnsureEditor();
        if (FInsideEditor) FInsideEditor->setFocus();
        break;
    case ntJump:
        // On a non-form screen a jump disables the editor; checks and toggles stay usable.
        if (!IsFormScreen() && FInputType != itCheck && FInputType != itToggle) EnableEditor(false);
        break;
    default:
        break;
    }
}

// ---- layout and the debugger ---------------------------------------------------------------

void TActionInput::IResize()
{
    // Geometry is computed from the unscaled origin each time, so repeated resizes do not build on
    // earlier rounding.
    setGeometry(int(std::lround(ratioX(FOrigin.Left))), int(std::lround(ratioY(FOrigin.Top))),
                int(std::lround(ratioX(FOrigin.Width))), int(std::lround(ratioY(FOrigin.Height))));
    FEditorFont = ElementFont(FEditorFont, ratioY(FFontSize), QString(), std::nullopt);
    if (MadeEdit()) MadeEdit()->setFont(FEditorFont);
    if (MadeMemo()) MadeMemo()->setFont(FEditorFont);
    // The outline thickness is rescaled only when a border is drawn.
    if (FBorder) FShape.Thickness = ratioY(2);
    LayoutEditor();
}

QString TActionInput::ShownValue() const
{
    return FPassword && !FValue.isEmpty() ? Masked : FValue;
}

void TActionInput::AddCallStack(nlohmann::ordered_json& stackItem)
{
    // The call stack gets the masked value, so a non-empty password is never written in clear.
    stackItem["value"] = ShownValue().toStdString();
}

void TActionInput::GetDebuginfo(QStringList& sl)
{
    TScreenElement::GetDebuginfo(sl);
    // A multiline input reports only its kind, without type, scan or clear details.
    if (FMultiline) {
        sl << QStringLiteral("Input Multiline");
    } else {
        switch (FInputType) {
        case itAlphaNum: sl << QStringLiteral("Input AlphaNum"); break;
        case itAlpha: sl << QStringLiteral("Input Alpha"); break;
        case itNumber: sl << QStringLiteral("Input Number"); break;
        case itNumbersOnly: sl << QStringLiteral("Input Numbers only"); break;
        case itDate: sl << QStringLiteral("Input Date"); break;
        case itTime: sl << QStringLiteral("Input Time"); break;
        case itCalendar: sl << QStringLiteral("Input Calendar"); break;
        case itCheck:
            // A check box in a group is reported as a radio button with its group number.
            if (FCheckGroup > 0) sl << QStringLiteral("Input Radio") << "Check group " + QString::number(FCheckGroup);
            else sl << QStringLiteral("Input Check");
            break;
        case itDropDown: sl << QStringLiteral("Input DropDown") << "Drop down source " + Extras().DropDownSource; break;
        case itSignature: sl << QStringLiteral("Input Signature"); break;
        case itToggle: sl << QStringLiteral("Input Toggle"); break;
        }
        sl << "Scan enabled " + QString(FScan ? "True" : "False");
        sl << "Clear on focus " + QString(FClearData ? "True" : "False");
    }
    if (FReadOnly) sl << QStringLiteral("Read only");
    sl << "Value is " + ShownValue();
    if (isHidden()) sl << QStringLiteral("Not visible");
}

void RegisterActionInput() { RegisterActionKind<TActionInput>("Barcode Textbox", true); }
