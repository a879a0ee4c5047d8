#include "elements/LabelLook.h"

#include "library/PelmoraUtilsDefinition.h"
#include "window/ScreenScaling.h"

#include <QLabel>

void TLabelLook::Read(const QStringList& properties, QLabel* label, TElementShape& shape)
{
    SetTextColor(label, shape, PropAlphaColor("$0008", properties, 0xFFFF0000));
    if (GetPropBool("$0292", properties, false)) {
        shape.Stroke = true;
        shape.Thickness = ratioY(2);
    }
    FontSize = float(GetPropInt("$0006", properties, 0));
    ApplyFontSize(label);

    QFont font = label->font();
    const QString family = ElementFontFamily(GetPropStr("$0182", properties));
    if (!family.isEmpty()) font.setFamily(family);
    else font.setBold(GetPropBool("$0007", properties, false));
    label->setFont(font);

    shape.FillColor = PropAlphaColor("$0005", properties, 0xFFFF0000);
    Rounded = GetPropBool("$0232", properties, false);
    if (Rounded) Radius = GetPropInt("$0325", properties, 0);
    shape.Fill = !GetPropBool("$0127", properties, false);

    const Qt::Alignment vertical = GetPropBool("$0284", properties, false) ? Qt::AlignTop : Qt::AlignVCenter;
    Qt::Alignment horizontal = Qt::AlignLeft;
    switch (GetPropInt("$0080", properties, 0)) {
    case 1: horizontal = Qt::AlignRight; break;
    case 2: horizontal = Qt::AlignHCenter; break;
    default: break;
    }
    label->setAlignment(horizontal | vertical);
}

void TLabelLook::SetTextColor(QLabel* label, TElementShape& shape, const QColor& c)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, c);
    label->setPalette(pal);
    shape.StrokeColor = c;
}

void TLabelLook::ApplyFontSize(QLabel* label) const
{
    QFont font = label->font();
    SetElementFontSize(font, ratioFont(FontSize));
    label->setFont(font);
}

qreal TLabelLook::CornerRadius(int height) const
{
    if (!Rounded) return 0;
    qreal r = height / 2.0;
    if (Radius > 0 && ratioY(float(Radius)) < r) r = ratioY(float(Radius));
    return r;
}
