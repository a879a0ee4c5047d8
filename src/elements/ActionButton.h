#pragma once

// The button ("Button"): a push button whose click can check its screen's inputs, write a
// value by name, light up within a group of buttons and jump to an action and run from there.

#include "elements/ScreenElement.h"

#include <memory>

class QLabel;
class QPushButton;
class TPelmoraImage;
class TInnerPushButton;

// Set-up most buttons leave empty: the caption's action, the value written on click, the font
// family, the background picture's names and the colours that differ from the button's.
struct TButtonExtras {
    QString ActionValue;
    QString Value;
    QString SendTo;
    QString FontName;
    QString BackgroundImage;
    QString BackgroundImageAction;
    QColor DisabledColor;
    QColor FocusColor;
    QColor HotColor;
};

class TActionButton : public QWidget, public TScreenElement {
    Q_OBJECT
public:
    explicit TActionButton(QWidget* parent = nullptr);
    ~TActionButton() override;

    // The push button that takes clicks, keys and focus, made when the element is first shown
    // or first asked for it; until then caption and font wait in the element. The element
    // paints it.
    QPushButton* Btn();

    // First, so that they share the room after the element's common part.
    bool FGoToActionValue = false;
    bool FDoValidate = false;
    bool FTransparent = false;
    bool FUseActionValue = false;
    bool FUseBackgroundImageAction = false;
    bool FRounded = false;
    bool FBorder = false;
    QLabel* FTxt = nullptr;          // text over the background picture
    TPelmoraImage* FImg = nullptr;   // the background picture
    QString FGoToAction;
    QString FTranslateKey;
    TArgb FTextColor = 0;
    TArgb FColor = 0;
    // Unset until Init.
    std::optional<TArgb> FCurrentColor;
    float FFontSize = 0;
    qint32 FRadius = 0;
    qint32 FGroup = 0;
    Qt::Alignment FAlignment = Qt::AlignHCenter;

    // The rarely set part, read without making it.
    const TButtonExtras& Extras() const;
    // The colours when disabled, focused and lit in a group: the button's colour unless set.
    QColor DisabledColor() const { return FExtras ? FExtras->DisabledColor : QColor(FColor); }
    QColor FocusColor() const { return FExtras ? FExtras->FocusColor : QColor(FColor); }
    QColor HotColor() const { return FExtras ? FExtras->HotColor : QColor(FColor); }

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
    // Size and family (and the boldness when given) onto the given font, which becomes the
    // button's.
    void ApplyTextSettings(const QFont& f, std::optional<bool> bold = std::nullopt);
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
    std::unique_ptr<TButtonExtras> FExtras;
};

// Makes the kind "Button" known to the action factory.
void RegisterActionButton();
