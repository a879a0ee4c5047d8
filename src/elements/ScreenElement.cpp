/*
 * Holds what screen elements share: painting TElementShape, colour and font helpers, and the
 * common behaviour of TScreenElement. Notify passes show, hide, enable, colour and clear
 * notifications to each element's own handlers, and Guarded turns exceptions into logged or shown
 * errors. JumpAndRun, ContinueAfterThis and JumpOrQueue start the app panel's flow at an action;
 * while a run is going on, the first two refuse and the third queues the target. ElementFont and
 * SharedFont keep small caches of recent fonts, so a repeated request gets an earlier equal font
 * back.
 */
#include "elements/ScreenElement.h"

#include "engine/ErrorLog.h"
#include "engine/MemoryDataset.h"
#include "engine/PelmoraControls.h"
#include "engine/Messages.h"
#include "library/PelmoraUtilsDefinition.h"
#include "engine/PelmoraUtilsImages.h"
#include "engine/ScreenScaling.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

void TElementShape::Paint(QPainter& painter, const QRectF& rect) const
{
    if (!Fill && !Stroke) return;
    painter.save();
    // Antialiasing is turned on only for rounded corners.
    painter.setRenderHint(QPainter::Antialiasing, Radius > 0);
    // The centred pen would spill half its width outside, so the shape is inset by that much.
    // Example: thickness 2 insets it by 1 on each side.
    const qreal inset = Stroke ? Thickness / 2 : 0;
    const QRectF r = rect.adjusted(inset, inset, -inset, -inset);
    painter.setBrush(Fill ? QBrush(FillColor) : Qt::NoBrush);
    // A border of thickness 0 draws no pen.
    if (Stroke && Thickness > 0) painter.setPen(QPen(QColor(StrokeColor), Thickness));
    else painter.setPen(Qt::NoPen);
    if (Radius > 0) painter.drawRoundedRect(r, Radius, Radius);
    else painter.drawRect(r);
    painter.restore();
}

TElementServices& ElementServices()
{
    static TElementServices services;
    return services;
}

QColor NotifyColorValue(const QString& params)
{
    bool ok = false;
    const qint64 v = params.trimmed().toLongLong(&ok, 10);
    // Takes the range of a signed or an unsigned 32-bit value, so a negative ARGB number and one
    // up to 4294967295 both pass; any other number, or text that is not a number, throws.
    if (!ok || v < -2147483648LL || v > 4294967295LL)
        throw EConvertError("'" + params + "' is not a valid integer value");
    return IntToAlphaColor(v);
}

TArgb PropAlphaColor(const char* code, const QStringList& props, quint32 def)
{
    return GetPropColor(QLatin1StringView(code), props, def);
}

QString ElementFontFamily(const QString& own)
{
    return own.isEmpty() ? Pelmora::AppFontName : own;
}

QFont InheritedFont(const QWidget* parent, const char* className)
{
    // Attributes set on the parent's font win; the rest come from the application's font for that
    // class.
    return parent->font().resolve(QApplication::font(className));
}

QFont SharedFont(const QFont& font)
{
    // Screens use few fonts; the most recent few are enough to find the equal one.
    static QList<QFont> recent;
    // The resolve masks are compared too, since two equal fonts can differ in which attributes are
    // set explicitly, and that changes what they inherit.
    for (const QFont& f : std::as_const(recent))
        if (f == font && f.resolveMask() == font.resolveMask()) return f;
    // At most eight are kept; a hit is not moved forward, so the entry added longest ago drops
    // off.
    if (recent.size() >= 8) recent.removeLast();
    recent.prepend(font);
    return font;
}

namespace {

int ElementPixelSize(float scaledSize)
{
    const double px = double(scaledSize) * Pelmora::FontScale;
    // Rounded and never below 1. Example: size 10 at scale 1.25 gives 12.5, which rounds to 13.
    return std::max(1, int(std::lround(px)));
}

}  // namespace

void SetElementFontSize(QFont& font, float scaledSize)
{
    font.setPixelSize(ElementPixelSize(scaledSize));
}

QFont ElementFont(const QFont& base, float scaledSize, const QString& family, std::optional<bool> bold)
{
    struct TRecipe {
        QFont Base;
        int PixelSize;
        QString Family;
        std::optional<bool> Bold;
        QFont Font;
    };
    static QList<TRecipe> recent;
    const int px = ElementPixelSize(scaledSize);
    // The pixel size is compared, not the float size, so sizes that round to the same pixels share
    // one entry.
    for (const TRecipe& r : std::as_const(recent))
        if (r.PixelSize == px && r.Bold == bold && r.Family == family && r.Base == base &&
            r.Base.resolveMask() == base.resolveMask())
            return r.Font;
    QFont font = base;
    font.setPixelSize(px);
    if (!family.isEmpty()) font.setFamily(family);
    if (bold) font.setBold(*bold);
    // Different recipes that produce the same font get back one shared font.
    font = SharedFont(font);
    if (recent.size() >= 8) recent.removeLast();
    recent.prepend({base, px, family, bold, font});
    return font;
}

void TScreenElement::Place(const TPropIndex& properties)
{
    FOrigin = PositionControl(FSelf, properties);
}

QColor TScreenElement::ScreenColor() const
{
    return Screen ? Screen->BackgroundColor() : FSelf->palette().color(QPalette::Window);
}

int TScreenElement::HitCounter(int a)
{
    // Any nonzero a counts one more hit; 0 resets the count to 0.
    FHitCounter = a != 0 ? FHitCounter + 1 : 0;
    return FHitCounter;
}

void TScreenElement::Notify(TNotifyType aType, const QString& params)
{
    switch (aType) {
    case ntShow: FSelf->setVisible(true); break;
    case ntHide: FSelf->setVisible(false); break;
    case ntEnable: NotifyEnable(true); break;
    case ntDisable: NotifyEnable(false); break;
    // A bad colour parameter throws EConvertError, which reaches the caller.
    case ntColor: NotifyColor(NotifyColorValue(params)); break;
    case ntTextColor: NotifyTextColor(NotifyColorValue(params)); break;
    case ntClear: NotifyClear(params); break;
    default: NotifyOther(aType, params); break;
    }
}

void TScreenElement::Translate(TMemoryDataset* ms, int col)
{
    if (!ms || ms->FieldsCount() == 0) return;
    // The element's name is looked up in column 0; without a match the text stays as it is.
    if (!ms->Locate(0, FName)) return;
    ShowTranslation(TMemoryDataset::DisplayValue(ms->GetCurrentRecord(), col));
}

void TScreenElement::IResize()
{
    // The widget is fitted to its original rect first, so that Rescale can then fit fonts and
    // borders to the new size.
    FitControlToRect(FSelf, OriginRect(), FKeepAspect, FAnchor);
    Rescale();
}

void TScreenElement::GetDebuginfo(QStringList& sl)
{
    sl << "Position " + ControlGeometryText(FSelf);
}

void TScreenElement::Guarded(const std::function<void()>& body, TGuard how)
{
    const auto tell = [&](const QString& text) {
        // TGuard::Show only reports and TGuard::Log only logs; any other value does both.
        if (how != TGuard::Show) LogError("Error in action " + FName, text);
        if (how != TGuard::Log) ReportError("Error in action " + FName, text);
    };
    try {
        body();
    } catch (const std::exception& e) {
        tell(QString::fromUtf8(e.what()));
    } catch (...) {
        tell(QStringLiteral("Unknown error"));
    }
}

bool TScreenElement::JumpAndRun(const QString& target)
{
    TAppPanel* panel = AppPanel;
    // Returns false without a panel or while a run is going on, so that two runs never overlap.
    if (!panel || panel->FRunning) return false;
    panel->GotoAction(target);
    panel->Run();
    return true;
}

bool TScreenElement::ContinueAfterThis()
{
    TAppPanel* panel = AppPanel;
    if (!panel || panel->FRunning) return false;
    // Goes to this element's own action and then the next one, so the flow continues after this
    // element.
    panel->GotoAction(FName);
    panel->GotoNextAction();
    panel->Run();
    return true;
}

void TScreenElement::JumpOrQueue(const QString& target)
{
    TAppPanel* panel = AppPanel;
    if (!panel) return;
    // During a run the target is queued in AdditionalRun; otherwise it starts at once.
    if (panel->FRunning) panel->AdditionalRun.append(target);
    else JumpAndRun(target);
}

QString TScreenElement::BackgroundImageFile(bool fromAction, const QString& action, const QString& fixed) const
{
    QString name = fixed;
    // With fromAction the fixed name is ignored and the action's current value names the picture;
    // without a panel there is no name.
    if (fromAction) name = AppPanel ? AppPanel->GetActionValue(action, false) : QString();
    return name.isEmpty() ? QString() : FindLocalImage(name);
}

TPelmoraImage* TScreenElement::NewBackgroundImage()
{
    auto* img = new TPelmoraImage(FSelf);
    img->setAttribute(Qt::WA_TransparentForMouseEvents);
    img->setScaledContents(true);
    // Covers the whole element, under any later children, and lets clicks through.
    img->setGeometry(FSelf->rect());
    img->show();
    return img;
}
