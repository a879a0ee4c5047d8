#pragma once

// What every screen element shares: its links into the running app, its design placement,
// the IAction operations most elements answer alike, fonts and colours from the definition,
// guarded Qt handlers and the one way elements start a run from a user's event.

#include "engine/PelmoraClasses.h"
#include "library/PelmoraUtilsDefinition.h"
#include "platform/KeyCodes.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class TPelmoraImage;

class QKeyEvent;
class QPainter;

// A colour kept as its 32-bit ARGB value: a quarter of a QColor, for the colours every label,
// input and button holds. The colours they are given all come from ARGB values (the
// definition, Notify parameters, named colours), so reading one back gives an equal QColor.
// An invalid QColor has no ARGB value: it is kept as the opaque black it paints as, so a
// colour that may be unset is held as std::optional<TArgb>.
class TArgb {
public:
    constexpr TArgb(QRgb rgba = 0) : FRgba(rgba) {}
    TArgb(const QColor& c) : FRgba(c.rgba()) {}
    operator QColor() const { return QColor::fromRgba(FRgba); }
    QRgb rgba() const { return FRgba; }

private:
    QRgb FRgba;
};
// The colour an optional one stands for: invalid while unset.
inline QColor ColorOrInvalid(const std::optional<TArgb>& c) { return c ? QColor(*c) : QColor(); }

// A filled and stroked rectangle with rounded corners: the look under labels and inputs.
// Every label and input holds one: the sizes come from float design values, so float keeps
// them exactly in less room.
struct TElementShape {
    TArgb FillColor = 0xFFFF0000;
    TArgb StrokeColor = 0xFF000000;
    float Thickness = 1;
    float Radius = 0;
    bool Fill = true;
    bool Stroke = false;

    void Paint(QPainter& painter, const QRectF& rect) const;
};

// Services of other parts of the client that elements call. Each stays idle until the part
// that owns it installs its handler (the main window, the scan machinery, the drop-down lists).
class IAction;
class TActionInput;
struct TElementServices {
    // The on-screen keyboard for the editor that took the focus.
    std::function<void(QWidget* editor, bool numeric)> ShowKeyboard;
    std::function<void()> FinishTableEditing;
    // A key released while the table has the focus (its virtual-key code, character, modifiers).
    std::function<void(IAction& table, quint16 key, QChar keyChar, Qt::KeyboardModifiers shift)> TableKeyUp;
    // Hands a typed code to the scan machinery as if it had been scanned.
    std::function<void(const QString& code)> SetScannedBarcode;
    // Opens the camera scan form for the action that receives the code.
    std::function<void(IAction* receiver)> ShowScanForm;
    // The input's drop-down list: set-up when the app is prepared, refill when its search
    // runs, and opening.
    std::function<void(TActionInput& input)> PrepareDropDown;
    std::function<void(TActionInput& input)> RefillDropDown;
    std::function<void(TActionInput& input)> OpenDropDown;
    // The on-screen keyboard shown on the window, null when none: taps on it type into the
    // focused editor, and a list under an input stays clear of it.
    std::function<QWidget*(const QWidget* window)> OnScreenKeyboard;
};
TElementServices& ElementServices();

// A colour given in a Notify parameter: a decimal integer read as ARGB. Anything else raises
// EConvertError.
QColor NotifyColorValue(const QString& params);
// A colour property of a definition line (decimal ARGB), with its default.
TArgb PropAlphaColor(const char* code, const QStringList& props, quint32 def);
template <qsizetype N>
Q_ALWAYS_INLINE TArgb PropAlphaColor(const char (&code)[N], const TPropIndex& props, quint32 def)
{
    return GetPropColor(code, props, def);
}

// The font family of an element: its own ($0182), else the app's font, else none.
QString ElementFontFamily(const QString& own);
// The font a new child widget of the class would take from its parent: the parent's own
// settings over the class's default.
QFont InheritedFont(const QWidget* parent, const char* className);
// An equal font made before, so that elements of the same look share one font's data.
QFont SharedFont(const QFont& font);
// A font of the design size: scaled (by ratioFont or ratioY), times the settings' font scale.
// A size below one pixel is drawn at the smallest size.
void SetElementFontSize(QFont& font, float scaledSize);
// `base` at the design size (as SetElementFontSize), with the family when one is given and the
// boldness when given, shared as SharedFont shares it. Elements of one look ask for the same
// font over and over: the recent answers are kept, so those do not build it again.
QFont ElementFont(const QFont& base, float scaledSize, const QString& family, std::optional<bool> bold);

// The mixin every screen element derives from beside its Qt widget.
class TScreenElement : public IAction {
public:
    explicit TScreenElement(QWidget* self) : FSelf(self) {}

protected:
    QWidget* FSelf;

public:
    // The panel and the screen the element was made on. Plain pointers: the factory makes an
    // element as a child of its screen, which is a descendant of its panel, and neither
    // elements nor screens leave their panel's tree, so both go only after the element.
    TAppPanel* AppPanel = nullptr;
    QString FName;
    TActionScreen* Screen = nullptr;
    qint32 FHitCounter = 0;
    TOrigin FOrigin;
    qint32 FAnchor = 0;
    // Last, so that an element's own flags can fill the room after it.
    bool FKeepAspect = false;

    // Reads the geometry items, places the element and keeps the design values.
    void Place(const TPropIndex& properties);
    QRectF OriginRect() const { return QRectF(FOrigin.Left, FOrigin.Top, FOrigin.Width, FOrigin.Height); }

    // IAction: the answers most elements share.
    QString GetName() override { return FName; }
    QString GetValue(const QString&, IAction*) override { return QString(); }
    bool IsMultiSearch() override { return false; }
    TMemoryDataset* GetDataset() override { return nullptr; }
    TActionScreen* GetScreen() override { return Screen; }
    QString Validate() override { return QString(); }
    bool IsControl() override { return true; }
    int HitCounter(int a) override;
    void SetValue(const QString&, const QString&) override {}
    // ntShow and ntHide show and hide; ntEnable, ntDisable, ntColor, ntTextColor and ntClear
    // go to the hooks below (a colour parameter is read first, so a bad one changes nothing);
    // the rest to NotifyOther.
    void Notify(TNotifyType aType, const QString& params) override;
    // Looks the action name up in column 0 and shows the record's text of column col.
    void Translate(TMemoryDataset* ms, int col) override;
    // Places the element again in its design rectangle, then Rescale.
    void IResize() override;
    void GetWatches(QStringList&) override {}
    void AddCallStack(nlohmann::ordered_json&) override {}
    // "Position " and the geometry; elements add their own lines after it.
    void GetDebuginfo(QStringList& sl) override;

    QWidget* Widget() const { return FSelf; }
    // The colour the element stands on: its screen's, which the styles draw the frames and
    // scroll bars of inner widgets from.
    QColor ScreenColor() const;
    bool IsFormScreen() const { return Screen && Screen->FFormScreen; }
    // A run of the app is going on, also one waiting after faWait.
    bool IsRunning() const { return AppPanel && AppPanel->FRunning; }

    // Runs the body of a Qt handler: an exception is reported as "Error in action " and the
    // name, never passed on to Qt.
    // How a guarded handler's failure is told: in a message box, in the error log, or both.
    enum class TGuard { Show, Log, LogAndShow };
    void Guarded(const std::function<void()>& body, TGuard how = TGuard::Show);

protected:
    virtual void NotifyEnable(bool) {}
    virtual void NotifyColor(const QColor&) {}
    virtual void NotifyTextColor(const QColor&) {}
    virtual void NotifyClear(const QString&) {}
    virtual void NotifyOther(TNotifyType, const QString&) {}
    virtual void ShowTranslation(const QString&) {}
    // After IResize placed the element: fonts, radii and the like again.
    virtual void Rescale() {}

    // Starting runs from user events. None starts while a run is going on.
    // Jumps to the target and runs; false when a run goes on (nothing is done then).
    bool JumpAndRun(const QString& target);
    // Goes to this element, advances to the next action and runs; false during a run.
    bool ContinueAfterThis();
    // Jumps to the target and runs, or during a run queues it to be taken when the run stops.
    void JumpOrQueue(const QString& target);

    // The file of a background picture, named by an action's value or fixed; empty when
    // there is no name or no such picture.
    QString BackgroundImageFile(bool fromAction, const QString& action, const QString& fixed) const;
    // A picture filling the element under its text; clicks pass through it.
    TPelmoraImage* NewBackgroundImage();
};
