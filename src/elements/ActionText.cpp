#include "elements/ActionText.h"

#include "engine/PelmoraControls.h"
#include "library/PelmoraUtilsDefinition.h"
#include "library/PelmoraUtilsImages.h"
#include "library/PelmoraUtilsPaths.h"
#include "window/ScreenScaling.h"

#include <QLabel>
#include <QPainter>
#include <algorithm>

TActionText::TActionText(QWidget* parent) : QWidget(parent), TScreenElement(this), FLbl(new QLabel(this))
{
    FLbl->setAttribute(Qt::WA_TransparentForMouseEvents);
    FLbl->setWordWrap(true);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    FShape.Stroke = false;
    SetTextColor(QColor::fromRgba(0xFFFF0000));
}

void TActionText::Init(const QStringList& properties)
{
    FKeepAspect = GetPropBool("$0187", properties, false);
    FAnchor = GetPropInt("$0188", properties, 0);
    Place(properties);

    FTranslateKey = GetPropStr("$0018", properties);
    FLbl->setText(FTranslateKey);
    FLook.Read(properties, FLbl, FShape);
    ApplyRadius();

    FBackgroundImage = GetPropStr("$0128", properties).toLower();
    FUseBackgroundImageAction = GetPropBool("$0226", properties, false);
    FBackgroundImageAction = GetPropStr("$0227", properties);
    LoadBackgroundImage();
    LayoutText();
}

QString TActionText::Text() const
{
    return FLbl->text();
}

void TActionText::SetTextColor(const QColor& c)
{
    TLabelLook::SetTextColor(FLbl, FShape, c);
    update();
}

void TActionText::ApplyRadius()
{
    FShape.Radius = FLook.CornerRadius(height());
}

// The text keeps a left and right padding of the corner radius.
void TActionText::LayoutText()
{
    const int pad = int(FShape.Radius);
    QWidget* host = FImg ? static_cast<QWidget*>(FImg) : this;
    if (FImg) FImg->setGeometry(rect());
    FLbl->setGeometry(host->rect().adjusted(pad, 0, -pad, 0));
    update();
}

void TActionText::LoadBackgroundImage()
{
    const QString file = BackgroundImageFile(FUseBackgroundImageAction, FBackgroundImageAction, FBackgroundImage);
    if (file.isEmpty()) return;
    if (!FImg) {
        FImg = NewBackgroundImage();
        FLbl->setParent(FImg);
        FLbl->show();
        LayoutText();
    }
    FImg->LoadBitmapFile(file);
}

TFlowAction TActionText::Execute(bool)
{
    if (FUseBackgroundImageAction) LoadBackgroundImage();
    return faNext;
}

void TActionText::SetValue(const QString&, const QString& value)
{
    FLbl->setText(value);
}

void TActionText::GetDebuginfo(QStringList& sl)
{
    TScreenElement::GetDebuginfo(sl);
    sl << "Text: " + FLbl->text();
    if (FUseBackgroundImageAction && AppPanel)
        sl << "Image: " + GetAppDataPath("Images") + AppPanel->GetActionValue(FBackgroundImageAction, false);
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
    FLbl->setText(text);
}

void TActionText::Rescale()
{
    FLook.ApplyFontSize(FLbl);
    if (FShape.Stroke) FShape.Thickness = ratioY(2);
    ApplyRadius();
    LayoutText();
}

void TActionText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    FShape.Paint(painter, rect());
}

void TActionText::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ApplyRadius();
    LayoutText();
}

void RegisterActionText() { RegisterActionKind<TActionText>("Label", true); }
