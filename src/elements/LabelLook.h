#pragma once

// The look shared by elements that show a text on a shape (label, value output): text colour,
// border, font, fill, rounded corners and alignment read from the definition.

#include "elements/ScreenElement.h"

class QLabel;

struct TLabelLook {
    float FontSize = 0;
    bool Rounded = false;
    qint32 Radius = 0;

    // Reads text colour, border, size, font, fill, corners and alignment; the fill stays on
    // unless transparent ($0127).
    void Read(const QStringList& properties, QLabel* label, TElementShape& shape);
    // The text colour, also the border's.
    static void SetTextColor(QLabel* label, TElementShape& shape, const QColor& c);
    void ApplyFontSize(QLabel* label) const;
    // Half the height, or the smaller scaled radius; 0 without rounded corners.
    qreal CornerRadius(int height) const;
};
