/*
 * Reads a label's look from the definition into TLabelLook and the element's TElementShape, and
 * later puts it onto a QLabel. Read fills both at once, because the border colour follows the text
 * colour. Apply, SetTextColor and ApplyFontSize then dress a label that may be made later, and
 * CornerRadius turns the stored radius into pixels for a given height.
 */
#include "elements/LabelLook.h"

#include "library/PelmoraUtilsDefinition.h"
#include "engine/ScreenScaling.h"

#include <QLabel>

void TLabelLook::Read(const TPropIndex& properties, const QFont& inherited, TElementShape& shape)
{
    TextColor = PropAlphaColor("$0008", properties, 0xFFFF0000);
    shape.StrokeColor = TextColor;
    if (GetPropBool("$0292", properties, false)) {
        shape.Stroke = true;
        // The border is two scaled units thick; the element's Rescale computes it again after a
        // change of scale.
        shape.Thickness = ratioY(2);
    }
    // The unscaled size is kept, so that ApplyFontSize can scale from it again.
    FontSize = float(GetPropInt("$0006", properties, 0));
    const QString family = ElementFontFamily(GetPropStr("$0182", properties));
    // A family of its own replaces the boldness.
    const std::optional<bool> bold =
        family.isEmpty() ? std::optional<bool>(GetPropBool("$0007", properties, false)) : std::nullopt;
    Font = ElementFont(inherited, ratioFont(FontSize), family, bold);

    shape.FillColor = PropAlphaColor("$0005", properties, 0xFFFF0000);
    Rounded = GetPropBool("$0232", properties, false);
    if (Rounded) Radius = GetPropInt("$0325", properties, 0);
    shape.Fill = !GetPropBool("$0127", properties, false);

    const Qt::Alignment vertical = GetPropBool("$0284", properties, false) ? Qt::AlignTop : Qt::AlignVCenter;
    Qt::Alignment horizontal = Qt::AlignLeft;
    // Any other value, 0 included, keeps the text aligned left.
    switch (GetPropInt("$0080", properties, 0)) {
    case 1: horizontal = Qt::AlignRight; break;
    case 2: horizontal = Qt::AlignHCenter; break;
    default: break;
    }
    Alignment = horizontal | vertical;
}

void TLabelLook::Apply(QLabel* label) const
{
    ApplyTextColor(label);
    label->setFont(Font);
    label->setAlignment(Alignment);
}

void TLabelLook::ApplyTextColor(QLabel* label) const
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, TextColor);
    label->setPalette(pal);
}

void TLabelLook::SetTextColor(QLabel* label, TElementShape& shape, const QColor& c)
{
    TextColor = c;
    shape.StrokeColor = c;
    if (label) ApplyTextColor(label);
}

void TLabelLook::ApplyFontSize(QLabel* label)
{
    // Built from the current font, so the family and boldness set by Read stay and only the pixel
    // size changes.
    Font = ElementFont(Font, ratioFont(FontSize), QString(), std::nullopt);
    if (label) label->setFont(Font);
}

qreal TLabelLook::CornerRadius(int height) const
{
    if (!Rounded) return 0;
    qreal r = height / 2.0;
    // The scaled radius is used only when it is smaller than half the height. Example: at height
    // 30 the limit is 15, so a radius that scales to 10 gives 10 and one that scales to 20 gives
    // 15.
    if (Radius > 0 && ratioY(float(Radius)) < r) r = ratioY(float(Radius));
    return r;
}
