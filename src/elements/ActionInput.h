#pragma once

// The input field ("Barcode Textbox"): the element through which the user enters data, in
// eleven kinds. The run stops at it; the user finishes it and the run goes on from there.

#include "elements/ActionInputEditors.h"
#include "elements/ScreenElement.h"

#include <memory>
#include <optional>

class QCalendarWidget;
class QListWidget;
class TSignature;

// Set-up most inputs leave empty: jumps, required text, drop-down and lookup.
struct TInputExtras {
    QString MissmatchGoto;
    QString ChangeGoto;
    QString RequiredPrefix;
    QString RequiredPostfix;
    QString OnClickGoto;
    QString DropDownSource;
    QString DropDownScreen;
    QPointer<TActionScreen> DropDownScreenAction;
    QStringList DropDownKeys;
    QStringList DropDownValues;
    QString LookupTable;
    QString LookupKeyField;
    QString LookupResultField;
    // Set only where they differ from the input's colour.
    std::optional<QColor> DisabledColor;
    std::optional<QColor> FocusColor;
    // The drop-down's key handlers on the editor. Owned here, not by the widget tree, so they
    // go with the input's own part and never see the events the editor still gets while the
    // widget part tears it down.
    std::unique_ptr<QObject> DropDownKeyFilter;
    // The list shown under the input: a child of the input's window, so nothing clips it.
    QPointer<QWidget> DropDownPopup;

    bool IsEmpty() const;
};

class TActionInput : public QWidget, public TScreenElement {
    Q_OBJECT
public:
    explicit TActionInput(QWidget* parent = nullptr);
    ~TActionInput() override;

    // The editor inside and its buttons are made when the input is first shown or first
    // asked for one; until then their state waits in the input. Each answers null where the
    // kind has no such editor.
    QWidget* InsideEditor();
    TInsideEdit* Edit();
    TInsideMemo* Memo();
    TMyCheckBox* CheckBox();
    TSignature* Signature();
    // The last inside button made, null for none.
    QWidget* InsideButton();
    // The kind has a single-line edit (also dates and times), known without making it.
    bool HasLineEdit() const { return FEditorKind == ekLine; }

    QString FValue;
    qint32 FMinCharacters = 0;
    qint32 FMaxCharacters = 0;
    qint32 FDeleteBegin = 0;
    qint32 FDeleteEnd = 0;
    TInputType FInputType = itAlphaNum;
    qint32 FCheckGroup = 0;
    qint32 FExecutingOnChange = 0;
    qint32 FRadius = 0;
    float FFontSize = 0;
    bool FClearData = false;
    bool FCheckInput = false;
    bool FAutoNext = false;
    bool FMissmatchGotoEnabled = false;
    bool FChangeGotoEnabled = false;
    bool FIgnoreOnChange = false;
    bool FInOnChange = false;
    bool FIsEnabled = true;
    bool FMultiline = false;
    bool FUseSystemFormat = false;
    bool FRounded = false;
    bool FReadOnly = false;
    bool FSkipReadOnly = false;
    bool FScan = false;
    bool FTogglekeyboard = false;
    bool FPassword = false;
    bool FIsButton = false;
    bool FBorder = false;
    bool FTransparent = false;
    TArgb FColor = 0;
    TArgb FTextColor = 0;
    TInputPopup* FPopup = nullptr;
    QListWidget* FListBox = nullptr;
    QCalendarWidget* FCalendar = nullptr;
    TElementShape FShape;

    bool ScanEnabled() const { return FScan; }
    // The rarely set part, read without making it; MakeExtras makes it to write into.
    const TInputExtras& Extras() const;
    TInputExtras& MakeExtras();
    // The colours when disabled and focused: the input's colour unless set.
    QColor DisabledColor() const { return Extras().DisabledColor.value_or(FColor); }
    QColor FocusColor() const { return Extras().FocusColor.value_or(FColor); }

    void Init(const TPropIndex& properties);
    // The user finished the input: validate and go on with the run, or jump.
    void Finish();
    // Paints the background (and the editor's).
    void SetColor(const QColor& color);
    void OpenDatePopup();
    void OpenTimeList();
    bool IsPopupOpen() const;

    TFlowAction Execute(bool background) override;
    QString GetValue(const QString& name, IAction* sender) override;
    QString Validate() override;
    int GetImageIndex() override { return 2; }
    void SetValue(const QString& name, const QString& value) override;
    void IResize() override;
    void Translate(TMemoryDataset*, int) override {}
    void AddCallStack(nlohmann::ordered_json& stackItem) override;
    void GetDebuginfo(QStringList& sl) override;

    // Handlers the editors call. A key handler answers true when it swallowed the key.
    bool EditKeyDown(QKeyEvent* event);
    bool EditKeyUp(QKeyEvent* event);
    void EditorFocusIn();
    void EditorFocusOut();
    void EditorClicked();
    void CheckBoxClick();
    void EditTextChanged();
    // The popup: keys of its calendar or list, a date or time taken, Escape.
    bool PopupKey(QKeyEvent* event);
    void TakeDate(const QDate& date);
    void TakeTime(const QString& entry);
    void PopupEscape();
    // The toggle switch's look changed: the fill follows it.
    void ToggleLookChanged(bool checked);

protected:
    void NotifyEnable(bool enable) override;
    void NotifyColor(const QColor& c) override;
    void NotifyTextColor(const QColor& c) override;
    void NotifyClear(const QString& params) override;
    void NotifyOther(TNotifyType aType, const QString& params) override;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class IgnoreChanges;
    enum TEditorKind : quint8 { ekLine, ekMemo, ekCalendar, ekCheck, ekSignature };

    bool IsTextKind() const;
    bool IsSingleLineText() const { return IsTextKind() && !FMultiline; }
    // Reads the kind of input and its editor's set-up from the line; the editor is made later.
    void ReadEditorKind(const TPropIndex& properties, const QString& kindWord);
    // Makes the editor and its buttons once, with the state kept until then.
    void EnsureEditor();
    // The editor made, as its class, or null when not made or of another kind.
    TInsideEdit* MadeEdit() const;
    TInsideMemo* MadeMemo() const;
    TMyCheckBox* MadeCheckBox() const;
    TSignature* MadeSignature() const;
    void CreateEditor();
    void SetUpEdit();
    void SetUpMemo();
    // The editor's font and text alignment from the line's items, on top of the inherited font.
    void ReadEditorFont(const TPropIndex& properties, const char* editorClass);
    void AddInsideButton(TInsideButtonType type);
    void InsideButtonPressed(TInsideButtonType type);
    void LayoutEditor();
    qreal CornerRadius() const;
    void EnableEditor(bool enable);
    QString DateValueText(TDateTime date) const;
    TDateTime ParseDateValue(const QString& value) const;
    void SetEditorTextColor(const QColor& c);
    void ApplyEditorTextColor();
    void ShowKeyboardIfAsked();
    QString ShownValue() const;

    Qt::Alignment FAlignment = Qt::AlignLeft;
    // The one editor made; the kind says which class it is.
    QWidget* FInsideEditor = nullptr;
    QFont FEditorFont;
    // Every inside button in the order created.
    QList<QPointer<QWidget>> FInsideButtons;
    std::unique_ptr<TInputExtras> FExtras;
    // Unset until Init.
    std::optional<TArgb> FEditorTextColor;
    TEditorKind FEditorKind = ekLine;
    bool FEditorMade = false;
    bool FUpperCase = false;
    // The last enabling asked for before the editor was made.
    std::optional<bool> FEditorEnabled;
};

// Makes the kind "Barcode Textbox" known to the action factory.
void RegisterActionInput();
