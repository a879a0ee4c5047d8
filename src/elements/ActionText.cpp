/*
 * Implements the "Label" element. Init reads the placement, text, look and an optional background
 * picture from the definition. The QLabel that shows the text is made late by Lbl, on first show.
 * Once a background picture exists, the label lives inside FImg instead of the widget itself, so
 * LayoutText sizes both and pads the text by the corner radius. Resizes, rescales and colour
 * notifications update FShape and FLook, then lay the text out again and repaint; paintEvent draws
 * only FShape.
 */
#include "elements/ActionText.h"

#include "engine/PelmoraControls.h"
#include "library/PelmoraUtilsDefinition.h"
#include "engine/PelmoraUtilsImages.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/ScreenScaling.h"

#include <QLabel>
#include <QPainter>
#include <algorithm>

TActionText::TActionText(QWidget* parent)
    : QWidget(parent), TScreenElement(this), FLook{.Font = InheritedFont(this, "QLabel")}
{
    // Mouse events pass through to what lies below, since the element only displays.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    FShape.Stroke = false;
    // The border follows the text colour; Read in Init sets both again from the definition.
    FShape.StrokeColor = FLook.TextColor;
}

QLabel* TActionText::Lbl()
{
    // Later calls return the same label, so the look is applied only here; SetTextColor,
    // ApplyFontSize and SetValue touch FLbl only once it exists.
    if (FLbl) return FLbl;
    // Put inside the background image when there is one, so the text draws over the picture;
    // LoadBackgroundImage moves it there if the image comes later.
    FLbl = new QLabel(FImg ? static_cast<QWidget*>(FImg) : this);
    FLbl->setAttribute(Qt::WA_TransparentForMouseEvents);
    FLbl->setWordWrap(true);
    FLook.Apply(FLbl);
    FLbl->setText(FText);
    // LayoutText skipped the label while FLbl was null, so the new label gets its padded geometry
    // here.
    LayoutText();
    FLbl->show();
    return FLbl;
}

void TActionText::Init(const TPropIndex& properties)
{
    FKeepAspect = GetPropBool("$0187", properties, false);
    FAnchor = GetPropInt("$0188", properties, 0);
    Place(properties);

    FText = GetPropStr("$0018", properties);
    FLook.Read(properties, FLook.Font, FShape);
    // Must follow Read, because CornerRadius uses the Rounded and Radius that Read sets.
    ApplyRadius();

    TPictureNames picture{GetPropStr("$0128", properties).toLower(), QString()};
    FUseBackgroundImageAction = GetPropBool("$0226", properties, false);
    picture.Action = GetPropStr("$0227", properties);
    // FPicture is allocated only when either name is set; otherwise Picture() hands out a shared
    // empty pair.
    if (!picture.Fixed.isEmpty() || !picture.Action.isEmpty())
        FPicture = std::make_unique<TPictureNames>(std::move(picture));
    LoadBackgroundImage();
    LayoutText();
}

const TActionText::TPictureNames& TActionText::Picture() const
{
    static const TPictureNames none;
    return FPicture ? *FPicture : none;
}

void TActionText::SetTextColor(const QColor& c)
{
    FLook.SetTextColor(FLbl, FShape, c);
    update();
}

void TActionText::ApplyRadius()
{
    // Depends on the current height, so resizeEvent and Rescale compute it again. Example: a
    // rounded label 40 high with no radius of its own gets 20.
    FShape.Radius = FLook.CornerRadius(height());
}

// The text keeps a left and right padding of the corner radius.
void TActionText::LayoutText()
{
    // Example: radius 6 on a label 100 wide gives a text area 88 wide starting at x 6.
    const int pad = int(FShape.Radius);
    QWidget* host = FImg ? static_cast<QWidget*>(FImg) : this;
    if (FImg) FImg->setGeometry(rect());
    if (FLbl) FLbl->setGeometry(host->rect().adjusted(pad, 0, -pad, 0));
    update();
}

void TActionText::LoadBackgroundImage()
{
    const TPictureNames& names = Picture();
    const QString file = BackgroundImageFile(FUseBackgroundImageAction, names.Action, names.Fixed);
    if (file.isEmpty()) return;
    if (!FImg) {
        FImg = NewBackgroundImage();
        // A label made before the picture moves into it and must be shown again, because Qt hides
        // a widget whose parent changes.
        if (FLbl) {
            FLbl->setParent(FImg);
            FLbl->show();
        }
        LayoutText();
    }
    FImg->LoadBitmapFile(file);
}

TFlowAction TActionText::Execute(bool)
{
    // Only a picture named by an action's value can change, so only then is it loaded again at
    // each step; the flow always goes on to the next action.
    if (FUseBackgroundImageAction) LoadBackgroundImage();
    return faNext;
}

void TActionText::SetValue(const QString&, const QString& value)
{
    // The text is kept even without a label, so that Lbl can show it later.
    FText = value;
    if (FLbl) FLbl->setText(value);
}

void TActionText::GetDebuginfo(QStringList& sl)
{
    TScreenElement::GetDebuginfo(sl);
    sl << "Text: " + FText;
    if (FUseBackgroundImageAction && AppPanel)
        sl << "Image: " + GetAppDataPath("Images") + AppPanel->GetActionValue(Picture().Action, false);
    if (isHidden()) sl << QStringLiteral("Not visible");
}

void TActionText::NotifyColor(const QColor& c)
{
    FShape.FillColor = c;
    update();
}

void TActionText::NotifyTextColor(const QColor& c)
{
    SetTextColor(c);
}

void TActionText::ShowTranslation(const QString& text)
{
    // A translation replaces the text the same way a value does, with no value name.
    SetValue(QString(), text);
}

void TActionText::Rescale()
{
    FLook.ApplyFontSize(FLbl);
    // Only a bordered label needs its thickness scaled again.
    if (FShape.Stroke) FShape.Thickness = ratioY(2);
    ApplyRadius();
    LayoutText();
}

void TActionText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Only the shape is painted here; Qt paints the child QLabel with the text over it.
    FShape.Paint(painter, rect());
}

void TActionText::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The radius comes first, because LayoutText pads the text with it.
    ApplyRadius();
    LayoutText();
}

void TActionText::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Lbl();
}

void RegisterActionText() { RegisterActionKind<TActionText>("Label", true); }
