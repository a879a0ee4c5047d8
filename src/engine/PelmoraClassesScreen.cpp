// Screens (TActionScreen), the stand-in action (TActionDummy) and the panel's blur overlay.

#include "engine/PelmoraClasses.h"

#include "engine/MainHost.h"
#include "library/PelmoraUtilsDefinition.h"
#include "engine/PelmoraUtilsImages.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/ScreenScaling.h"

#include <QFileInfo>
#include <QPainter>
#include <QPaintEvent>
#include <QPixmap>
#include <cmath>

namespace {

// Design coordinates are scaled by ratioX/ratioY and rounded to the nearest pixel.
int ScaleX(float v) { return int(std::lround(ratioX(v))); }
int ScaleY(float v) { return int(std::lround(ratioY(v))); }

const char* ScreenTypeText(TScreenType t)
{
    switch (t) {
    case stNormal: return "Normal";
    case stHidden: return "Hidden";
    case stPopup: return "Popup";
    case stAutoComplete: return "AutoComplete";
    case stFrame: return "Frame";
    }
    // A value outside the enum reads as "Normal".
    return "Normal";
}

const char* BoolText(bool b) { return b ? "True" : "False"; }

}  // namespace

// ---- TActionScreen -------------------------------------------------------------------------

TActionScreen::TActionScreen(QWidget* parent)
    : QWidget(parent), FColor(Pelmora::DefaultColor.isValid() ? Pelmora::DefaultColor : QColor(Qt::white))
{
    // The screen paints its colour rather than setting it in its palette: a palette of its
    // own would be copied into every element placed on it.
    setAttribute(Qt::WA_OpaquePaintEvent, FColor.alpha() == 255);
}

// Screens start hidden and are shown only when entered. The type comes from the first set flag in
// the order hidden, popup, autocomplete, frame. A screen with both the popup and frame flags set
// is a popup.
void TActionScreen::Init(const QStringList& properties)
{
    hide();
    FNewPel = GetPropBool("$0002", properties, false);
    FPelFile = GetPropStr("$0004", properties);
    FBackgroundImage = GetPropStr("$0128", properties).toLower();
    FUseBackgroundImageAction = GetPropBool("$0226", properties, false);
    FBackgroundImageAction = GetPropStr("$0227", properties);
    FFormScreen = GetPropBool("$0130", properties, false);
    FClearData = GetPropBool("$0006", properties, false);

    bool border = false;
    if (GetPropBool("$0251", properties, false)) {
        FScreenType = stHidden;
    } else if (GetPropBool("$0146", properties, false)) {
        FScreenType = stPopup;
        FBlurBackground = GetPropBool("$0277", properties, false);
        border = true;
    } else if (GetPropBool("$0286", properties, false)) {
        FScreenType = stAutoComplete;
        border = true;
    } else if (GetPropBool("$0288", properties, false)) {
        FScreenType = stFrame;
    } else {
        FScreenType = stNormal;
    }
    // paintEvent reads this property, so popup and autocomplete screens get a grey outline.
    setProperty("borderStroke", border);

    // Only these types keep their own rectangle. Normal and hidden screens get the panel's full
    // geometry from the loader.
    if (FScreenType == stPopup || FScreenType == stAutoComplete || FScreenType == stFrame) {
        FOrigin.Left = float(GetPropInt("$0147", properties, 0));
        FOrigin.Top = float(GetPropInt("$0148", properties, 0));
        FOrigin.Width = float(GetPropInt("$0150", properties, 0));
        FOrigin.Height = float(GetPropInt("$0149", properties, 0));
        ApplyOrigin();
    }
}

void TActionScreen::ApplyOrigin()
{
    setGeometry(ScaleX(FOrigin.Left), ScaleY(FOrigin.Top),
                ScaleX(FOrigin.Width), ScaleY(FOrigin.Height));
}

int TActionScreen::HitCounter(int a)
{
    // Any non-zero argument adds one and zero resets the count. The new count is returned.
    FHitCounter = a != 0 ? FHitCounter + 1 : 0;
    return FHitCounter;
}

void TActionScreen::Notify(TNotifyType aType, const QString& params)
{
    Q_UNUSED(params);
    if (aType == ntShow) {
        // ntShow moves this screen into its panel's active screen, so it shows as part of it.
        if (AppPanel && AppPanel->ActiveScreen && AppPanel->ActiveScreen != this) setParent(AppPanel->ActiveScreen);
        MakeItVisible();
    } else if (aType == ntHide) {
        hide();
    }
}

void TActionScreen::IResize()
{
    // After a resize, positioned screens are scaled again from their stored design rectangle.
    if (FScreenType == stPopup || FScreenType == stAutoComplete || FScreenType == stFrame) ApplyOrigin();
}

void TActionScreen::GetDebuginfo(QStringList& sl)
{
    sl << QStringLiteral("Form screen: ") + BoolText(FFormScreen);
    sl << QStringLiteral("Clear: ") + BoolText(FClearData);
    if (FUseBackgroundImageAction && AppPanel)
        sl << "Image: " + GetAppDataPath("Images") + AppPanel->GetActionValue(FBackgroundImageAction, false);
    if (FNewPel) sl << "Open: " + FPelFile;
    else sl << QStringLiteral("ScreenType: ") + ScreenTypeText(FScreenType);
}

void TActionScreen::SetRightBackground()
{
    QString name;
    // The image name comes from an action's value or from the fixed property. An empty name falls
    // back to background.jpg in the Images folder, if that file exists. When no file is found,
    // FBackgroundFile keeps its earlier value.
    if (FUseBackgroundImageAction) {
        if (AppPanel) name = AppPanel->GetActionValue(FBackgroundImageAction, true);
    } else {
        name = FBackgroundImage;
    }
    if (!name.isEmpty()) {
        const QString file = FindLocalImage(name);
        if (!file.isEmpty()) FBackgroundFile = file;
    } else {
        const QString file = GetAppDataPath("Images") + "background.jpg";
        if (QFileInfo::exists(file)) FBackgroundFile = file;
    }
}

void TActionScreen::MakeItVisible()
{
    SetRightBackground();
    hide();
    show();
    setEnabled(true);
    // Raising puts the screen above its siblings, such as the screen it covers.
    raise();
}

void TActionScreen::HideAutoComplete()
{
    if (auto* w = qobject_cast<QWidget*>(Pelmora::AutoCompleteScreen.data())) w->hide();
}

void TActionScreen::SetPosition(const TOrigin& p)
{
    QWidget* window = MainHost().HostWidget();
    int left = int(std::lround(p.Left));
    int top = int(std::lround(p.Top));
    if (window) {
        const QSize client = window->contentsRect().size();
        // The screen is kept inside the host's client area. With a client width of 320 and a
        // screen width of 100, a left of 250 becomes 220.
        if (left + width() > client.width()) left = client.width() - width();
        if (top + height() > client.height()) top = client.height() - height() - int(std::lround(p.Height));
    }
    move(left, top);
}

void TActionScreen::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    // Only the dirty rectangle is filled, but the picture is stretched over the whole screen.
    painter.fillRect(event->rect(), FColor);
    if (!FBackgroundFile.isEmpty() && QFileInfo::exists(FBackgroundFile)) {
        const QPixmap picture(FBackgroundFile);
        if (!picture.isNull()) painter.drawPixmap(rect(), picture);
    }
    if (property("borderStroke").toBool()) {
        painter.setPen(Qt::gray);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void TActionScreen::mousePressEvent(QMouseEvent* event)
{
    // A click anywhere on a screen closes the autocomplete list before normal handling.
    HideAutoComplete();
    QWidget::mousePressEvent(event);
}

TFlowAction TActionScreen::Execute(bool background)
{
    Q_UNUSED(background);
    MainHost().HideKeyboard();
    // A screen marked as opening a definition file starts a sub-app instead of switching screens.
    if (FNewPel) return OpenSubApp();

    TAppPanel* panel = AppPanel;
    if (!panel) return faNext;
    // Entering an ordinary screen discards any open sub-app panel. deleteLater waits until its run
    // has left the stack.
    if (panel->NextPanel) {
        panel->NextPanel->hide();
        panel->NextPanel->deleteLater();
        panel->NextPanel = nullptr;
    }
    if (panel->ActiveScreen != this) panel->EnterScreen(this);
    // Clearing happens after the screen is entered, so it acts on the screen now active.
    if (FClearData) panel->Notify(ntClear, QString(), this);
    return faNext;
}

TFlowAction TActionScreen::OpenSubApp()
{
    IMainHost& host = MainHost();
    TAppPanel* panel = AppPanel;
    if (host.DebugWindowExists()) host.FreeDebugWindow();

    // The opener becomes the sub-app's PreviousPanel, which RunPastEnd shows again when the
    // sub-app ends.
    TAppPanel* opener = host.ActivePanel() ? host.ActivePanel() : panel;
    // Without a window the sub-app lives on its opener's panel, which then frees it.
    auto* sub = new TAppPanel(host.HostWidget() ? host.HostWidget() : static_cast<QWidget*>(panel));
    if (panel) {
        // A sub-app replaced by another is freed once no run of it is on the stack.
        if (panel->NextPanel && panel->NextPanel != sub) {
            panel->NextPanel->hide();
            panel->NextPanel->deleteLater();
        }
        panel->NextPanel = sub;
    }
    sub->PreviousPanel = opener;
    host.SetActivePanel(sub);
    // A popup sub-app takes this screen's scaled rectangle. Otherwise it fills the host window, or
    // copies the opener's geometry when there is no window.
    if (FScreenType == stPopup) {
        sub->setGeometry(ScaleX(FOrigin.Left), ScaleY(FOrigin.Top),
                         ScaleX(FOrigin.Width), ScaleY(FOrigin.Height));
    } else if (QWidget* window = host.HostWidget()) {
        sub->setGeometry(window->contentsRect());
    } else if (opener) {
        sub->setGeometry(opener->geometry());
    }
    if (host.HostWidget()) sub->show();
    sub->raise();

    try {
        sub->Init(FPelFile, false);
    } catch (...) {
        // The sub-app could not load: give the window back to its opener, then report.
        sub->hide();
        if (panel) panel->NextPanel = nullptr;
        sub->deleteLater();
        if (opener) host.SetActivePanel(opener);
        throw;
    }
    if (FClearData && sub->ActiveScreen) sub->Notify(ntClear, QString(), sub->ActiveScreen);
    // faStop ends the opener's run. When the sub-app runs past its end, it resumes the opener at
    // its next action.
    return faStop;
}

// ---- TAppPanel: blur overlay ---------------------------------------------------------------

void TAppPanel::Blur()
{
    // The overlay is created once with a blur amount of 0.3 and reused. Its geometry is refreshed
    // on each call so it covers the panel's current size.
    auto* overlay = static_cast<TBlurBehindControl*>(FBlurControl.data());
    if (!overlay) {
        overlay = new TBlurBehindControl(this);
        overlay->SetBlurAmount(0.3f);
        FBlurControl = overlay;
    }
    overlay->setGeometry(rect());
    overlay->show();
    overlay->raise();
}

void TAppPanel::UnBlur()
{
    if (FBlurControl) FBlurControl->hide();
}

bool TAppPanel::IsBlurred() const
{
    // The panel counts as blurred only while an overlay exists and is not hidden.
    return FBlurControl && !FBlurControl->isHidden();
}
