#pragma once

// The text label ("Label"): a scaled text on a coloured rectangle, optionally bordered,
// rounded and drawn over a background picture that may come from another action's value.

#include "elements/LabelLook.h"

#include <memory>

class QLabel;
class TPelmoraImage;

class TActionText : public QWidget, public TScreenElement {
    Q_OBJECT
public:
    explicit TActionText(QWidget* parent = nullptr);

    // The label that shows the text, made when the element is first shown or first asked for
    // it; until then the text and its look wait in FText and FLook.
    QLabel* Lbl();
    // First, so that it takes the room after the element's common part.
    bool FUseBackgroundImageAction = false;
    TPelmoraImage* FImg = nullptr;  // created on first need
    TLabelLook FLook;
    TElementShape FShape;

    void Init(const TPropIndex& properties);
    // Shows the picture named by the fixed name or the action's value; a name without a local
    // file leaves the picture as it was.
    void LoadBackgroundImage();
    QString Text() const { return FText; }

    TFlowAction Execute(bool background) override;
    int GetImageIndex() override { return 0; }
    void SetValue(const QString& name, const QString& value) override;
    void GetDebuginfo(QStringList& sl) override;

protected:
    void NotifyColor(const QColor& c) override;
    void NotifyTextColor(const QColor& c) override;
    void ShowTranslation(const QString& text) override;
    void Rescale() override;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The background picture's fixed name and the action that names it, for the few labels
    // that have one.
    struct TPictureNames {
        QString Fixed;
        QString Action;
    };

    QLabel* FLbl = nullptr;
    QString FText;
    std::unique_ptr<TPictureNames> FPicture;

    const TPictureNames& Picture() const;

    void ApplyRadius();
    void LayoutText();
    void SetTextColor(const QColor& c);
};

// Makes the kind "Label" known to the action factory.
void RegisterActionText();
