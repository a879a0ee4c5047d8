#pragma once

// The button ("Button"): a push button whose click can check its screen's inputs, write a
// value by name, light up within a group of buttons and jump to an action and run from there.

#include "elements/ScreenElement.h"

class QLabel;
class QPushButton;
class TPelmoraImage;
class TInnerPushButton;

class TActionButton : public QWidget, public TScreenElement {
    Q_OBJECT
public:
    explicit TActionButton(QWidget* parent = nullptr);

    // The push button that takes clicks, keys and focus, made when the element is first shown
    // or first asked for it; until then caption and font wait in the element. The element
    // paints it.
    QPushButton* Btn();

    QLabel* FTxt = nullptr;          // text over the background picture
    TPelmoraImage* FImg = nullptr;   // the background picture
    QString FGoToAction;
    bool FGoToActionValue = false;
    bool FDoValidate = false;
    bool FTransparent = false;
    QString FActionValue;
    bool FUseActionValue = false;
    float FFontSize = 0;
    QColor FTextColor = QColor::fromRgba(0);
    QString FFontName;
    QString FTranslateKey;
    QString FBackgroundImage;
    bool FUseBackgroundImageAction = false;
    QString FBackgroundImageAction;
    bool FRounded = false;
    qint32 FRadius = 0;
    QString FValue;
    QString FSendTo;
    QColor FColor = QColor::fromRgba(0);
    QColor FDisabledColor;
    QColor FFocusColor;
    bool FBorder = false;
    qint32 FGroup = 0;
    QColor FHotColor;
    QColor FCurrentColor;
    Qt::Alignment FAlignment = Qt::AlignHCenter;

    void Init(const TPropIndex& properties);
    // The text the button shows and its font; they go into the push button's text and font
    // when it is made.
    QString Caption() const { return FCaption; }
    QFont TextFont() const { return FTextFont; }
    void SetCaption(const QString& text);
    // The click: ignored while a run goes on.
    void ButtonClick();
    void SetColor(const QColor& color);
    void ApplyTextSettings() { ApplyTextSettings(FTextFont); }
    // Size and family onto the given font, which becomes the button's.
    void ApplyTextSettings(QFont f);
    void UpdateBackgroundImage();
    qreal CornerRadius() const;

    TFlowAction Execute(bool background) override;
    bool IsControl() override { return false; }
    int GetImageIndex() override { return 1; }
    void SetValue(const QString& name, const QString& value) override;
    void GetDebuginfo(QStringList& sl) override;

protected:
    void NotifyEnable(bool enable) override;
    void NotifyColor(const QColor& c) override;
    void NotifyTextColor(const QColor& c) override;
    void NotifyClear(const QString& params) override;
    void ShowTranslation(const QString& text) override;
    void Rescale() override;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The focus before the push button is made (it takes it over then).
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class TInnerPushButton;
    // The push button took or lost the focus.
    void FocusChanged(bool in);

    QPushButton* FBtn = nullptr;
    QString FCaption;
    QFont FTextFont;
};

// Makes the kind "Button" known to the action factory.
void RegisterActionButton();
