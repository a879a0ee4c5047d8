/*
 * Shows a value taken from the panel in one of several forms: text, image, video, a file handed to
 * the system viewer, a missing-HTML report, a vertical or horizontal bar, or a battery or wifi
 * gauge. Init reads the properties once, chooses the form and creates the child widgets that form
 * needs. Execute fetches the value and runs Show on the main thread, which dispatches by form. The
 * Notify methods change colours, clear the value, stop video on a screen change and run the
 * element again on refresh. LayoutParts keeps the children fitted to the element after every
 * resize or rescale.
 */
#include "elements/ActionOutput.h"

#include "engine/PelmoraControls.h"
#include "library/PelmoraUtilsDefinition.h"
#include "engine/PelmoraUtilsImages.h"
#include "library/PelmoraUtilsPaths.h"
#include "platform/FloatFormat.h"
#include "engine/MediaModule.h"
#include "engine/Messages.h"
#include "engine/ScreenScaling.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace {

bool FileExists(const QString& name)
{
    // An empty name is rejected up front, and directories do not count.
    return !name.isEmpty() && QFileInfo(name).isFile();
}

// Values that follow a system text live rather than only when the run passes.
bool IsLiveValue(const QString& name)
{
    // NotifyOther re-reads these names on every update notification; any other value changes only
    // when Execute or SetValue runs.
    return name == QLatin1String("SyncInfo") || name == QLatin1String("SkaleInfo") ||
           name == QLatin1String("LastError");
}

void OpenWithDesktop(const QString& target)
{
    // An existing local file opens by its absolute path. Anything else is parsed leniently as a
    // URL, so a name that is no file passes on as a relative URL.
    const QUrl url = FileExists(target) ? QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath())
                                        : QUrl(target, QUrl::TolerantMode);
    QDesktopServices::openUrl(url);
}

}  // namespace

TOpenHandler& OutputOpenHandler()
{
    // The handler is a replaceable function-local static that defaults to OpenWithDesktop. Callers
    // test it before calling because it may be set empty.
    static TOpenHandler handler = OpenWithDesktop;
    return handler;
}

TColorRect::TColorRect(const QColor& color, QWidget* parent) : QWidget(parent), FColor(color)
{
    // A plain filled rectangle, used for the two parts of a bar. It ignores the mouse.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TColorRect::SetColor(const QColor& color)
{
    FColor = color;
    update();
}

void TColorRect::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), FColor);
}

TIndicatorBox::TIndicatorBox(TKind kind, const QColor& color, QWidget* parent)
    : QWidget(parent), FColor(color), FKind(kind)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TIndicatorBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const qreal w = width(), h = height();
    p.setPen(QPen(FColor, 1));
    // The battery tip is 15% of the width and a third of the height, centred. The body fills from
    // the left by BatteryLevel percent: width 40 at level 50 fills 17 pixels.
    if (FKind == ikBattery) {
        const qreal tip = w * 0.15;
        const qreal body = w - tip;
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(0, 0, body - 1, h - 1));
        p.fillRect(QRectF(body, h / 3, tip, h - 2 * (h / 3)), FColor);
        p.fillRect(QRectF(0, 0, body * TActionOutput::BatteryLevel / 100, h), FColor);
        return;
    }
    // Five bars rise by a fifth of the height each. A bar is filled only when WifiLevel exceeds
    // its 20-point step: level 70 fills bars 1 to 3 and outlines 4 and 5, and level 20 fills none.
    for (int i = 0; i < 5; ++i) {
        const QRectF bar(i * w / 5, h - (i + 1) * h / 5, w / 5, (i + 1) * h / 5);
        if (TActionOutput::WifiLevel > (i + 1) * 20) p.fillRect(bar, FColor);
        else p.drawRect(bar.adjusted(0, 0, -1, -1));
    }
}

TActionOutput::TActionOutput(QWidget* parent) : QWidget(parent), TScreenElement(this), FLbl(new QLabel(this))
{
    // Selectable text gives the label its copy menu.
    FLbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FLbl->setContextMenuPolicy(Qt::DefaultContextMenu);
    FLbl->setWordWrap(true);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    FShape.Stroke = false;
    SetTextColor(QColor::fromRgba(0xFFFF0000));
}

void TActionOutput::Init(const TPropIndex& properties)
{
    // Order matters. Place sets the geometry before CornerRadius reads height(). FLook.Read fills
    // FShape before its stroke colour is kept as the bar or gauge colour.
    FKeepAspect = GetPropBool("$0187", properties, false);
    FAnchor = GetPropInt("$0188", properties, 0);
    Place(properties);

    FLbl->setText(GetPropStr("$0018", properties));
    FLook.Read(properties, FLbl->font(), FShape);
    FLook.Apply(FLbl);
    const QColor textColor = FShape.StrokeColor;
    FShape.Radius = FLook.CornerRadius(height());
    FValueFrom = GetPropStr("$0020", properties);

    const struct {
        const char* code;
        TShowWhat kind;
    } kinds[] = {{"$0141", swImage}, {"$0160", swVideo},   {"$0142", swViewer},  {"$0181", swHtml},
                 {"$0207", swVBar},  {"$0222", swHBar},    {"$0262", swBattery}, {"$0263", swWifi}};
    FShowWhat = swText;
    // The first form flag found in kinds wins, so an element with two flags shows the earlier one.
    // With no flag set, it shows text.
    for (const auto& k : kinds) {
        if (GetPropBool(QLatin1String(k.code), properties, false)) {
            FShowWhat = k.kind;
            break;
        }
    }
    FKeepAspectOfValue = GetPropBool("$0239", properties, false);

    // A bar hides the label and stacks two rectangles: the empty part in the fill colour and the
    // filled part in the text colour.
    if (FShowWhat == swVBar || FShowWhat == swHBar) {
        FLbl->hide();
        FProgress = new TColorRect(FShape.FillColor, this);
        FBar = new TColorRect(textColor, this);
        SetBar(0);
    } else if (FShowWhat == swBattery || FShowWhat == swWifi) {
        FLbl->hide();
        FPaintBox = new TIndicatorBox(FShowWhat == swBattery ? TIndicatorBox::ikBattery : TIndicatorBox::ikWifi,
                                      textColor, this);
    }
    LayoutParts();
}

TFlowAction TActionOutput::Execute(bool background)
{
    // Gauges read global levels and take no value.
    if (FShowWhat == swBattery || FShowWhat == swWifi) return faNext;
    // A background run resolves the value on its own thread, then blocks until Show has run on the
    // main thread. The QPointer skips the drawing if the element was destroyed meanwhile.
    const QString value = AppPanel ? (background ? AppPanel->GetActionValueEx(FValueFrom, this)
                                                 : AppPanel->GetActionValue(FValueFrom, false))
                                   : QString();
    // Widgets belong to the main thread; a background run waits there for the drawing.
    QPointer<TActionOutput> self(this);
    RunOnMainThreadAndWait([self, value] {
        if (self) self->Show(value);
    });
    return faNext;
}

void TActionOutput::Show(const QString& value)
{
    FValue = value;
    // Execute never calls Show for the battery and wifi forms.
    switch (FShowWhat) {
    case swImage: ShowImage(value); break;
    case swVideo: ShowVideo(value); break;
    case swViewer: ShowInViewer(value); break;
    case swHtml: ShowHtml(value); break;
    case swVBar:
    case swHBar: ShowBar(value); break;
    default: ShowText(value); break;
    }
}

// Unlike Show, only images and bars are redrawn. Every other form just replaces the label text, so
// no video, viewer or link handling happens.
void TActionOutput::SetValue(const QString&, const QString& value)
{
    QPointer<TActionOutput> self(this);
    RunOnMainThreadAndWait([self, value] {
        if (!self) return;
        self->FValue = value;
        if (self->FShowWhat == swImage) self->ShowImage(value);
        else if (self->FShowWhat == swVBar || self->FShowWhat == swHBar) self->ShowBar(value);
        else self->FLbl->setText(value);
    });
}

void TActionOutput::ShowText(const QString& value)
{
    // A "maps:" value hands the place to the open handler with spaces and commas percent-encoded:
    // "maps:A B,C" passes "A%20B%2CC". A "tel:" value only shows a message with the number.
    // Neither changes the label.
    if (value.startsWith(QLatin1String("maps:"))) {
        QString place = value.mid(5);
        place.replace(' ', QLatin1String("%20")).replace(',', QLatin1String("%2C"));
        if (OutputOpenHandler()) OutputOpenHandler()(place);
        return;
    }
    if (value.startsWith(QLatin1String("tel:"))) {
        ShowErrorMessage("Call " + value.mid(4));
        return;
    }
    FLbl->setText(value);
    // A text of several lines reads from the top, and keeps doing so.
    if (value.contains('\r') || value.contains('\n'))
        FLbl->setAlignment((FLbl->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
}

void TActionOutput::ShowImage(const QString& value)
{
    // Each call deletes the previous image widget and makes a new one, so an empty value leaves
    // nothing shown. The label stays hidden either way.
    FLbl->hide();
    delete FImg;
    FImg = nullptr;
    if (value.isEmpty()) return;
    FImg = new TPelmoraImage(this);
    FImg->setAttribute(Qt::WA_TransparentForMouseEvents);
    FImg->setGeometry(rect());
    // With keep-aspect off, the image stretches to the element. With it on, a picture larger than
    // the element in either direction is scaled down to fit with its proportions kept. A smaller
    // one keeps its own size, centred.
    FImg->setScaledContents(!FKeepAspectOfValue);
    FImg->setAlignment(Qt::AlignCenter);
    FImg->show();
    LoadImageSource(value, FImg);
    if (FKeepAspectOfValue && !FImg->IsEmpty()) {
        const QPixmap pm = FImg->Bitmap();
        if (pm.width() > width() || pm.height() > height())
            FImg->SetBitmap(pm.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}

void TActionOutput::ShowVideo(const QString& value)
{
    FLbl->hide();
    QString file = value;
    // A value starting with "http" plays as a URL. Any other value is tried as given, then under
    // the app data Videos folder.
    const bool remote = value.startsWith(QLatin1String("http"));
    if (!remote && !FileExists(file)) file = GetAppDataPath("Videos") + value;
    if (!remote && !FileExists(file)) {
        FLbl->setText("Cannot find video " + file);
        FLbl->show();
        return;
    }
    QString error;
    const TMediaModule* module = MediaModule(error);
    if (!module) {
        FLbl->setText(error);
        FLbl->show();
        return;
    }
    // The video view is made once and reused. Its callback shows the not-found text raised above
    // the view.
    if (!FMediaPlayer) {
        FMediaPlayer = module->NewVideoView(this, [this](const QString& source) {
            FLbl->setText("Cannot find video " + source);
            FLbl->show();
            FLbl->raise();
        });
        FMediaPlayer->setAttribute(Qt::WA_TransparentForMouseEvents);
        FMediaPlayer->setGeometry(rect());
    }
    FMediaPlayer->show();
    module->PlayVideo(FMediaPlayer, remote ? QUrl(file) : QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
}

void TActionOutput::ShowInViewer(const QString& value)
{
    QString file = value;
    // A value that is neither an existing file nor an http address is searched in the app data
    // folder and in its images, downloads and sounds subfolders; the first hit wins. When none
    // exists, nothing opens.
    if (!FileExists(file) && !value.startsWith(QLatin1String("http"))) {
        file.clear();
        const QString base = GetAppDataPath();
        for (const QString& sub : {QString(), QStringLiteral("images/"), QStringLiteral("downloads/"),
                                   QStringLiteral("sounds/")}) {
            const QString candidate = base + sub + value;
            if (FileExists(candidate)) {
                file = candidate;
                break;
            }
        }
    }
    if (file.isEmpty()) return;
    if (OutputOpenHandler()) OutputOpenHandler()(file);
}

void TActionOutput::ShowHtml(const QString& value)
{
    if (!FileExists(value)) FLbl->setText("Cannot find html " + value);
}

void TActionOutput::ShowBar(const QString& value)
{
    double p = 0;
    // A text that is not a number throws EConvertError. A valid number is clamped by SetBar.
    if (!TryStrToFloat(value, p)) throw EConvertError("'" + value + "' is not a valid floating point value");
    SetBar(p);
}

void TActionOutput::SetBar(double percent)
{
    // Nothing happens before Init has created the two rectangles.
    if (!FBar || !FProgress) return;
    const double p = std::clamp(percent, 0.0, 100.0);
    const int w = width(), h = height();
    // A vertical bar 200 high at 30% leaves the top 140 pixels empty and fills the bottom 60. A
    // horizontal bar fills from the left.
    if (FShowWhat == swVBar) {
        const int empty = int(std::lround(h - p * h / 100));
        FProgress->setGeometry(0, 0, w, empty);
        FBar->setGeometry(0, empty, w, h - empty);
    } else {
        const int empty = int(std::lround(w - p * w / 100));
        FProgress->setGeometry(w - empty, 0, empty, h);
        FBar->setGeometry(0, 0, w - empty, h);
    }
    // The percentage is kept on FProgress so LayoutParts can split the bar again at a new size.
    FProgress->setProperty("percent", p);
}

void TActionOutput::NotifyColor(const QColor& c)
{
    FShape.FillColor = c;
    // The fill colour also colours the empty part of a bar.
    if (FProgress) FProgress->SetColor(c);
    update();
}

void TActionOutput::NotifyTextColor(const QColor& c)
{
    // For a bar, the text colour is the filled part's colour and the label's colour is left alone.
    if (FBar) FBar->SetColor(c);
    else SetTextColor(c);
}

void TActionOutput::NotifyClear(const QString&)
{
    // Clearing removes an image's widget, drops a bar to 0%, or empties the label for any other
    // form.
    if (FShowWhat == swImage) {
        delete FImg;
        FImg = nullptr;
    } else if (FBar) {
        SetBar(0);
    } else {
        FLbl->clear();
    }
}

void TActionOutput::NotifyOther(TNotifyType aType, const QString&)
{
    switch (aType) {
    case ntChangeScreen:
        if (FMediaPlayer) {
            QString error;
            MediaModule(error)->StopVideo(FMediaPlayer);  // loaded: it made the view
        }
        break;
    case ntUpdate:
        if (AppPanel && IsLiveValue(FValueFrom)) FLbl->setText(AppPanel->GetActionValue(FValueFrom, false));
        break;
    case ntRefresh:
        // FIsRefreshing is set only while the element runs again, and it is reset before any
        // exception goes on.
        FIsRefreshing = true;
        try {
            Execute(false);
        } catch (...) {
            FIsRefreshing = false;
            throw;
        }
        FIsRefreshing = false;
        break;
    default: break;
    }
}

void TActionOutput::AddCallStack(nlohmann::ordered_json& json)
{
    json["value"] = FValue.toStdString();
}

void TActionOutput::GetDebuginfo(QStringList& sl)
{
    TScreenElement::GetDebuginfo(sl);
    sl << "Value from " + FValueFrom + ": " + (AppPanel ? AppPanel->GetActionValue(FValueFrom, false) : QString());
    static const char* const lines[] = {nullptr,
                                        "Show as image",
                                        "Show as video",
                                        "System viewer",
                                        "Show as html",
                                        "Show as vertical bar",
                                        "Show as horizontal bar",
                                        "Battery",
                                        "Wifi"};
    // Index 0 has no line, so only forms numbered 1 to swWifi add their name.
    if (FShowWhat > 0 && FShowWhat <= swWifi) sl << QLatin1String(lines[FShowWhat]);
    if (isHidden()) sl << QStringLiteral("Not visible");
}

void TActionOutput::SetTextColor(const QColor& c)
{
    FLook.SetTextColor(FLbl, FShape, c);
    update();
}

// The text keeps a left and right padding of the corner radius; the other parts fill the element.
void TActionOutput::LayoutParts()
{
    const int pad = int(FShape.Radius);
    FLbl->setGeometry(rect().adjusted(pad, 0, -pad, 0));
    if (FImg) FImg->setGeometry(rect());
    if (FMediaPlayer) FMediaPlayer->setGeometry(rect());
    if (FPaintBox) FPaintBox->setGeometry(rect());
    // Bars are split again at the stored percentage because their geometry is in pixels.
    if (FBar) SetBar(FProgress->property("percent").toDouble());
    update();
}

void TActionOutput::Rescale()
{
    FLook.ApplyFontSize(FLbl);
    // The thickness is reset to the scaled 2 only when the shape draws an outline.
    if (FShape.Stroke) FShape.Thickness = ratioY(2);
    LayoutParts();
}

void TActionOutput::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    FShape.Paint(painter, rect());
}

void TActionOutput::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutParts();
}

// Registers the element under the kind name "OutBox".
void RegisterActionOutput() { RegisterActionKind<TActionOutput>("OutBox", true); }
