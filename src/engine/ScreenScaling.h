#pragma once

// Screen scaling: app definitions give positions, sizes and font sizes in design units of
// the app's screen; the main window measures the pixels its app panel really gets, and every
// element converts through these functions. Also the window size rule, the toolbar layout
// and the blur laid over the screen behind a popup.

#include "engine/PelmoraClassesTypes.h"
#include "library/PelmoraUtilsDefinition.h"

#include <QImage>
#include <QSize>
#include <QStringList>
#include <QWidget>
#include <stdexcept>

// Design size, display size and the conversions between them. Main thread only.
class TScreenScaling {
public:
    float screenWidth = 0;   // design size of the app screen
    float screenHeight = 0;
    float displayWidth = 0;  // pixel size of the main app panel
    float displayHeight = 0;

    void SetDesignSize(float width, float height);
    void SetDisplaySize(float width, float height);
    // Takes the display size from the panel; true when it changed.
    bool Measure(const QWidget* panel);

    // Design units to pixels and back. Before a design and display size are both known the
    // factor is 1.
    float ratioX(float x) const;
    float ratioY(float y) const;
    float ratioXReverse(float x) const;
    // With the app's "NewFontSize" the smaller of ratioX and ratioY, else ratioY.
    float ratioFont(float size) const;

    // Places the control from the items "$0001" (x), "$0002" (y), "$0004" (width) and "$0003"
    // (height) of a definition line and returns those design values. A present value that is
    // not an integer raises the conversion error of the definition readers.
    TOrigin PositionControl(QWidget* control, const TPropIndex& properties) const;

private:
    float FactorX() const;
    float FactorY() const;
};

// The scaling of the main window, used by every element.
TScreenScaling& ScreenScaling();

float ratioX(float x);
float ratioY(float y);
float ratioXReverse(float x);
float ratioFont(float size);
TOrigin PositionControl(QWidget* control, const TPropIndex& properties);
TOrigin PositionControl(QWidget* control, const QStringList& properties);

// Takes the display size from the panel again and has every action re-place itself, in the
// order given (the shown panel's action order).
void ResizeControls(const QWidget* panel, const QList<IAction*>& actions);

// A use of a control that its design forbids.
class EInvalidOperation : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Shows a blurred copy of whatever of its parent lies under it. Takes no mouse input.
// The parent cannot be drawn from inside a paint event, so the copy is taken just after the
// control is shown, moved or resized, when the parent is resized, and on Refresh.
class TBlurBehindControl : public QWidget {
    Q_OBJECT
public:
    static constexpr float DefaultBlurAmount = 1.5f;

    // Throws EInvalidOperation without a parent control.
    explicit TBlurBehindControl(QWidget* parent);

    float BlurAmount() const { return FBlurAmount; }
    void SetBlurAmount(float amount);

    // Takes the parent's picture again and repaints.
    void Refresh();

    // The last blurred picture drawn (half the control's size).
    const QImage& BlurredBitmap() const { return FBitmapBlurred; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QImage Blur(const QImage& image, float amount);
    void ScheduleRefresh();

    QImage FBitmapOfControlBehind;
    QImage FBitmapBlurred;
    float FBlurAmount = DefaultBlurAmount;
    bool FTakingSnapshot = false;
    bool FRefreshPending = false;
};
