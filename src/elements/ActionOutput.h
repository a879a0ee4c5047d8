#pragma once

// The value output ("OutBox"): shows another action's value each time the run passes it, as
// text, a picture, a video, a file handed to the system viewer, a check for an HTML file, a
// vertical or horizontal percentage bar, or a battery or wifi indicator.

#include "elements/LabelLook.h"

#include <functional>

class QLabel;
class TPelmoraImage;

// Hands a file, an address or a "maps:" place to the platform's viewer. Replaceable so that a
// test can see what would have been opened; by default QDesktopServices::openUrl.
using TOpenHandler = std::function<void(const QString& target)>;
TOpenHandler& OutputOpenHandler();

// A plain coloured rectangle: the empty and filled parts of a bar.
class TColorRect : public QWidget {
public:
    explicit TColorRect(const QColor& color, QWidget* parent);
    void SetColor(const QColor& color);
    QColor Color() const { return FColor; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor FColor;
};

// The battery or wifi drawing.
class TIndicatorBox : public QWidget {
public:
    enum TKind { ikBattery, ikWifi };
    TIndicatorBox(TKind kind, const QColor& color, QWidget* parent);
    QColor FColor;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TKind FKind;
};

class TActionOutput : public QWidget, public TScreenElement {
    Q_OBJECT
public:
    enum TShowWhat { swText, swImage, swVideo, swViewer, swHtml, swVBar, swHBar, swBattery, swWifi };
    // The charge and signal levels the indicators draw.
    static constexpr int BatteryLevel = 50;
    static constexpr int WifiLevel = 81;

    explicit TActionOutput(QWidget* parent = nullptr);

    QLabel* FLbl;
    QWidget* FMediaPlayer = nullptr;  // the media module's video view, from the first video
    TColorRect* FProgress = nullptr;
    TIndicatorBox* FPaintBox = nullptr;
    TColorRect* FBar = nullptr;
    QString FValueFrom;
    int FShowWhat = swText;
    TPelmoraImage* FImg = nullptr;
    TLabelLook FLook;  // text size, corners
    bool FKeepAspectOfValue = false;
    QString FValue;
    bool FIsRefreshing = false;
    TElementShape FShape;

    void Init(const TPropIndex& properties);

    TFlowAction Execute(bool background) override;
    void SetValue(const QString& name, const QString& value) override;
    bool IsControl() override { return false; }
    int GetImageIndex() override { return 3; }
    void Translate(TMemoryDataset*, int) override {}
    void AddCallStack(nlohmann::ordered_json& json) override;
    void GetDebuginfo(QStringList& sl) override;

protected:
    void NotifyColor(const QColor& c) override;
    void NotifyTextColor(const QColor& c) override;
    void NotifyClear(const QString&) override;
    void NotifyOther(TNotifyType aType, const QString& params) override;
    void Rescale() override;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Show(const QString& value);
    void ShowText(const QString& value);
    void ShowImage(const QString& value);
    void ShowVideo(const QString& value);
    void ShowInViewer(const QString& value);
    void ShowHtml(const QString& value);
    void ShowBar(const QString& value);
    void SetBar(double percent);
    void SetTextColor(const QColor& c);
    void LayoutParts();
};

// Makes the kind "OutBox" known to the action factory.
void RegisterActionOutput();
