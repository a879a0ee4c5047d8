#pragma once

// The look shared by elements that show a text on a shape (label, value output): text colour,
// border, font, fill, rounded corners and alignment read from the definition. The look keeps
// them, so an element can make its label late and dress it in one go.

#include "elements/ScreenElement.h"

class QLabel;

struct TLabelLook {
    float FontSize = 0;
    qint32 Radius = 0;
    TArgb TextColor = 0xFFFF0000;
    Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool Rounded = false;
    // The label's font: the one it inherits, with the definition's size and family or bold.
    QFont Font;

    // Reads text colour, border, size, font, fill, corners and alignment; the fill stays on
    // unless transparent ($0127). `inherited` is the font the label gets from its element.
    void Read(const TPropIndex& properties, const QFont& inherited, TElementShape& shape);
    // Colour, font and alignment onto a label.
    void Apply(QLabel* label) const;
    // The text colour, also the border's; onto the label when there is one.
    void SetTextColor(QLabel* label, TElementShape& shape, const QColor& c);
    // The font at the current scale; onto the label when there is one.
    void ApplyFontSize(QLabel* label);
    // Half the height, or the smaller scaled radius; 0 without rounded corners.
    qreal CornerRadius(int height) const;

private:
    void ApplyTextColor(QLabel* label) const;
};
