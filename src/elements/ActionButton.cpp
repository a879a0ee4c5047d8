/*
 * Shows a button element and routes its click through input checks, value writing, group
 * highlighting and a jump. Init reads the properties, keeps rarely set ones in a TButtonExtras
 * allocated only when one differs from its default, and sets colour, font and picture. A
 * TInnerPushButton, made at first show, covers the element and takes clicks and focus, while the
 * element paints the shape and caption. With a background picture, a label over it shows the text
 * and the caption is cleared. Focus, enable and group changes only swap FCurrentColor, which
 * paintEvent fills with.
 */
#include "elements/ActionButton.h"

#include "engine/MainHost.h"
#include "engine/Messages.h"
#include "engine/PelmoraControls.h"
#include "library/PelmoraUtilsDefinition.h"
#include "engine/PelmoraUtilsImages.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/ScreenScaling.h"
#include "platform/ChildrenFirst.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextOption>

// Takes the clicks, keys and focus over the whole element and draws nothing: the element
// under it paints the look.
class TInnerPushButton : public QPushButton {
public:
    explicit TInnerPushButton(TActionButton* owner) : QPushButton(owner), FOwner(owner) {}

protected:
    // Drawing nothing lets the owner's paintEvent show through.
    void paintEvent(QPaintEvent*) override {}
    void focusInEvent(QFocusEvent* event) override
    {
        QPushButton::focusInEvent(event);
        // Focus changes of the push button recolour the owner just as the owner's own focus events
        // do.
        FOwner->FocusChanged(true);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QPushButton::focusOutEvent(event);
        FOwner->FocusChanged(false);
    }

private:
    TActionButton* FOwner;
};

TActionButton::TActionButton(QWidget* parent)
    : QWidget(parent), TScreenElement(this), FTextFont(InheritedFont(this, "QPushButton"))
{
    setFocusPolicy(Qt::StrongFocus);
}

const TButtonExtras& TActionButton::Extras() const
{
    // A shared default-built set is read whenever FExtras was never allocated, so callers never
    // test for null.
    static const TButtonExtras none;
    return FExtras ? *FExtras : none;
}

QPushButton* TActionButton::Btn()
{
    if (FBtn) return FBtn;
    FBtn = new TInnerPushButton(this);
    // Same focus policy as the element, and setFocusProxy below sends focus given to the element
    // on to this button.
    FBtn->setFocusPolicy(focusPolicy());
    // Covers the whole element; resizeEvent keeps it so.
    FBtn->setGeometry(rect());
    // Setting the text makes its accessibility interface: only once the button is needed.
    FBtn->setText(FCaption);
    FBtn->setFont(FTextFont);
    // The click reaches ButtonClick through Guarded.
    connect(FBtn, &QPushButton::clicked, this, [this] { Guarded([this] { ButtonClick(); }); });
    setFocusProxy(FBtn);
    FBtn->show();
    return FBtn;
}

void TActionButton::Init(const TPropIndex& properties)
{
    FKeepAspect = GetPropBool("$0187", properties, false);
    FAnchor = GetPropInt("$0188", properties, 0);
    // The placement values are read and applied before the caption and colours.
    Place(properties);

    FTranslateKey = GetPropStr("$0018", properties);
    SetCaption(FTranslateKey);
    FUseActionValue = GetPropBool("$0074", properties, false);
    TButtonExtras extras;
    extras.ActionValue = GetPropStr("$0075", properties);
    FGoToAction = GetPropStr("$0019", properties);
    FGoToActionValue = GetPropBool("$0161", properties, false);
    FDoValidate = GetPropBool("$0140", properties, false);
    extras.Value = GetPropStr("$0270", properties);
    extras.SendTo = GetPropStr("$0271", properties);
    FColor = PropAlphaColor("$0005", properties, 0);
    // The disabled, focus and hot colours default to the button's own colour; the plain test below
    // then finds them equal when they are unset.
    extras.DisabledColor = PropAlphaColor("$0279", properties, FColor.rgba());
    extras.FocusColor = PropAlphaColor("$0280", properties, FColor.rgba());
    FTransparent = GetPropBool("$0127", properties, false);
    FRounded = GetPropBool("$0232", properties, false);
    FRadius = GetPropInt("$0325", properties, 0);
    FTextColor = PropAlphaColor("$0008", properties, 0);
    FBorder = GetPropBool("$0292", properties, false);
    FGroup = GetPropInt("$0291", properties, 0);
    extras.HotColor = PropAlphaColor("$0290", properties, FColor.rgba());
    SetColor(FColor);
    extras.BackgroundImage = GetPropStr("$0128", properties).toLower();
    FUseBackgroundImageAction = GetPropBool("$0226", properties, false);
    extras.BackgroundImageAction = GetPropStr("$0227", properties);
    FFontSize = float(GetPropInt("$0006", properties, 0));
    extras.FontName = GetPropStr("$0182", properties);
    const bool bold = GetPropBool("$0007", properties, false);
    // A family of its own replaces the boldness.
    const bool ownBold = ElementFontFamily(extras.FontName).isEmpty();
    // Only when every extra is empty and all three colours equal FColor is no TButtonExtras
    // allocated; one tooltip-free button with a single hot colour set already gets one.
    const bool plain = extras.ActionValue.isEmpty() && extras.Value.isEmpty() && extras.SendTo.isEmpty() &&
                       extras.FontName.isEmpty() && extras.BackgroundImage.isEmpty() &&
                       extras.BackgroundImageAction.isEmpty() && extras.DisabledColor == FColor &&
                       extras.FocusColor == FColor && extras.HotColor == FColor;
    if (!plain) FExtras = std::make_unique<TButtonExtras>(std::move(extras));
    const QString hint = GetPropStr("$0272", properties);
    if (!hint.isEmpty()) setToolTip(hint);
    // An absent value reads as 2 and centres the text; 1 aligns it right, and any other value
    // aligns it left.
    switch (GetPropInt("$0080", properties, 2)) {
    case 1: FAlignment = Qt::AlignRight; break;
    case 2: FAlignment = Qt::AlignHCenter; break;
    default: FAlignment = Qt::AlignLeft; break;
    }
    // The boldness is passed only without a family of the button's own; with one, nullopt leaves
    // the font's weight as ElementFont makes it.
    ApplyTextSettings(FTextFont, ownBold ? std::optional<bool>(bold) : std::nullopt);
    // Called last, because it needs the font and colour set above and may clear the caption.
    UpdateBackgroundImage();
}

qreal TActionButton::CornerRadius() const
{
    if (!FRounded) return 0;
    // Fully rounded ends by default: half the height, 20 for a 40-pixel button. A set FRadius
    // replaces it only when its scaled size is smaller; if ratioY gives 8, the radius becomes 8.
    qreal r = height() / 2.0;
    if (FRadius > 0 && ratioY(float(FRadius)) < r) r = ratioY(float(FRadius));
    return r;
}

void TActionButton::SetColor(const QColor& color)
{
    FCurrentColor = color;
    // Only the stored colour changes; the next paint uses it.
    update();
}

void TActionButton::SetCaption(const QString& text)
{
    FCaption = text;
    // Before the push button exists, the text waits in FCaption and Btn passes it on.
    if (FBtn) FBtn->setText(text);
    update();
}

void TActionButton::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Makes the push button on the first show; later shows find it and return.
    Btn();
}

void TActionButton::ApplyTextSettings(const QFont& f, std::optional<bool> bold)
{
    // The font is rebuilt from the given one with the scaled size and the family taken from the
    // extras.
    FTextFont = ElementFont(f, ratioFont(FFontSize), ElementFontFamily(Extras().FontName), bold);
    if (FBtn) FBtn->setFont(FTextFont);
    if (FTxt) {
        QFont lf = FTxt->font();
        // The label over the picture takes only the new size, keeping the rest of its font.
        SetElementFontSize(lf, ratioFont(FFontSize));
        FTxt->setFont(lf);
    }
    update();
}

void TActionButton::UpdateBackgroundImage()
{
    const QString file =
        BackgroundImageFile(FUseBackgroundImageAction, Extras().BackgroundImageAction, Extras().BackgroundImage);
    // Without a picture file, nothing here changes: the caption and colour stay as they are.
    if (file.isEmpty()) return;
    SetColor(FColor);
    // Picture and label are made once; later calls only load a new file into the picture.
    if (!FImg) FImg = NewBackgroundImage();
    FImg->LoadBitmapFile(file);
    if (!FTxt) {
        FTxt = new QLabel(FImg);
        FTxt->setGeometry(FImg->rect());
        // The label shows the translation key, not the current caption.
        FTxt->setText(FTranslateKey);
        QPalette pal = FTxt->palette();
        pal.setColor(QPalette::WindowText, FTextColor);
        FTxt->setPalette(pal);
        QFont lf = FTextFont;
        SetElementFontSize(lf, ratioFont(FFontSize));
        FTxt->setFont(lf);
        FTxt->setWordWrap(true);
        // Clicks pass through the label to the push button below it.
        FTxt->setAttribute(Qt::WA_TransparentForMouseEvents);
        FTxt->setAlignment(FAlignment | Qt::AlignVCenter);
        FTxt->show();
    }
    // Cleared so that paintEvent and the push button show no second copy of the text under the
    // label.
    SetCaption(QString());
}

TFlowAction TActionButton::Execute(bool)
{
    // A picture named by an action's value is looked up again on every run, so it follows that
    // value.
    if (FUseBackgroundImageAction) UpdateBackgroundImage();
    if (FUseActionValue && AppPanel) {
        SetCaption(AppPanel->GetActionValue(Extras().ActionValue, false));
        ApplyTextSettings();
    }
    // The button never stops or redirects the flow itself.
    return faNext;
}

void TActionButton::SetValue(const QString&, const QString& value)
{
    SetCaption(value);
}

void TActionButton::ButtonClick()
{
    TAppPanel* panel = AppPanel;
    // Clicks are dropped while the panel is running.
    if (!panel || panel->FRunning) return;
    if (Screen) Screen->HideAutoComplete();
    if (auto& finish = ElementServices().FinishTableEditing) finish();
    MainHost().HideKeyboard();

    if (FDoValidate) {
        // The validation loop runs over a copy, so changes to panel->FActions made by Validate or
        // Notify do not disturb it.
        const auto actions = panel->FActions;
        for (IAction* a : actions) {
            // Only actions on this button's screen are checked. The first one with a non-empty
            // answer gets the focus and a warning, and the click ends there, without writing a
            // value or jumping.
            if (a->GetScreen() != Screen) continue;
            const QString answer = a->Validate();
            if (answer.isEmpty()) continue;
            a->Notify(ntSetFocus, QString());
            Warning(a->GetName(), answer);
            return;
        }
    }
    // The value is written before the jump, so the target action already sees it.
    if (!Extras().SendTo.isEmpty()) panel->SetActionValue(Extras().SendTo, Extras().Value);
    // Group 0 means no group. Otherwise this button takes its hot colour and every other button
    // with the same group number and a different name goes back to its own colour.
    if (FGroup > 0) {
        SetColor(HotColor());
        for (IAction* a : panel->FActions) {
            auto* other = dynamic_cast<TActionButton*>(a);
            if (other && other->FName != FName && other->FGroup == FGroup) other->SetColor(other->FColor);
        }
    }
    panel->Notify(ntJump, QString(), Screen);
    // With FGoToActionValue set, FGoToAction names an action whose value is the target; otherwise
    // it is the target itself.
    const QString target = FGoToActionValue ? panel->GetActionValue(FGoToAction, false) : FGoToAction;
    JumpAndRun(target);
}

void TActionButton::NotifyEnable(bool enable)
{
    setEnabled(enable);
    // Recolours only when a distinct disabled colour was set; otherwise the current colour, such
    // as a group highlight, is kept.
    if (DisabledColor() != FColor) SetColor(enable ? QColor(FColor) : DisabledColor());
}

void TActionButton::NotifyColor(const QColor& c)
{
    SetColor(c);
}

void TActionButton::NotifyTextColor(const QColor& c)
{
    FTextColor = c;
    if (FTxt) {
        QPalette pal = FTxt->palette();
        pal.setColor(QPalette::WindowText, c);
        FTxt->setPalette(pal);
    }
    update();
}

void TActionButton::NotifyClear(const QString& params)
{
    // Only the parameter "op" clears the caption; any other parameter is ignored.
    if (params == QLatin1String("op")) SetCaption(QString());
}

void TActionButton::ShowTranslation(const QString& text)
{
    FTranslateKey = text;
    // With a label over a picture, the translation goes there and the caption stays empty.
    if (FTxt) FTxt->setText(text);
    else SetCaption(text);
    ApplyTextSettings();
}

void TActionButton::Rescale()
{
    ApplyTextSettings();
    // The corner radius depends on ratioY, so rounded buttons are repainted at the new scale.
    if (FRounded) update();
}

void TActionButton::GetDebuginfo(QStringList& sl)
{
    TScreenElement::GetDebuginfo(sl);
    // Reports the jump target and, when taken from an action, that action's current value.
    if (FGoToActionValue)
        sl << "Go to value of action " + FGoToAction + ": " +
                  (AppPanel ? AppPanel->GetActionValue(FGoToAction, false) : QString());
    else
        sl << "Go to " + FGoToAction;
    if (FUseActionValue)
        sl << "Text is value from action " + Extras().ActionValue + ": " +
                  (AppPanel ? AppPanel->GetActionValue(Extras().ActionValue, false) : QString());
    if (FUseBackgroundImageAction)
        sl << "Image " + GetAppDataPath("Images") +
                  (AppPanel ? AppPanel->GetActionValue(Extras().BackgroundImageAction, false) : QString());
    if (isHidden()) sl << QStringLiteral("Not visible");
    if (!Extras().Value.isEmpty()) sl << "On click set " + Extras().SendTo + " to " + Extras().Value;
}

void TActionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    TElementShape shape;
    // A transparent button skips the fill and, without a border, the outline too. A border is
    // drawn in the text colour at a scaled width of 2; otherwise the outline is 1 pixel in the
    // fill colour.
    shape.Fill = !FTransparent;
    shape.FillColor = ColorOrInvalid(FCurrentColor);
    shape.Stroke = FBorder || !FTransparent;
    shape.StrokeColor = FBorder ? QColor(FTextColor) : ColorOrInvalid(FCurrentColor);
    shape.Thickness = FBorder ? ratioY(2) : 1;
    shape.Radius = CornerRadius();
    shape.Paint(painter, rect());
    // Text is drawn only when there is no picture label and the caption has text.
    if (FTxt || FCaption.isEmpty()) return;
    painter.setPen(FTextColor);
    painter.setFont(FTextFont);
    QTextOption option(FAlignment | Qt::AlignVCenter);
    option.setWrapMode(QTextOption::WordWrap);
    painter.drawText(QRectF(rect()), FCaption, option);
}

TActionButton::~TActionButton()
{
    // The push button tells this element when it loses the focus, also while it goes.
    DeleteChildrenFirst(*this);
}

void TActionButton::FocusChanged(bool in)
{
    // Nothing changes unless a distinct focus colour was set; leaving focus goes back to FColor,
    // not to a group's hot colour.
    if (FocusColor() != FColor) SetColor(in ? FocusColor() : QColor(FColor));
}

void TActionButton::focusInEvent(QFocusEvent* event)
{
    // Reached only before the push button exists; after that it is the focus proxy and reports
    // through FocusChanged.
    QWidget::focusInEvent(event);
    FocusChanged(true);
}

void TActionButton::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    FocusChanged(false);
}

void TActionButton::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The push button, picture and label are each kept covering the whole element.
    if (FBtn) FBtn->setGeometry(rect());
    if (FImg) FImg->setGeometry(rect());
    if (FTxt) FTxt->setGeometry(rect());
}

// Makes the kind "Button" create a TActionButton.
void RegisterActionButton() { RegisterActionKind<TActionButton>("Button", true); }
