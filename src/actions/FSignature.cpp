/*
 * Shows a signature pad filling the window, with a panel of three buttons kept at the bottom
 * right. FormShow brings back the window's place and size from the settings file, and Closing
 * writes them back. resizeEvent and FormShow both call PlacePanel so the panel follows the
 * window's corner. Save hands the pad's picture to StorePicture.
 */
#include "actions/FSignature.h"

#include "engine/PelmoraControls.h"
#include "library/PelmoraUtilsPaths.h"
#include "platform/IniFile.h"

#include <QHBoxLayout>
#include <QImage>
#include <QPushButton>

namespace {
const QString Section = QStringLiteral("Signature");
constexpr int PanelMargin = 2;
}  // namespace

TSignatureForm::TSignatureForm(QWidget* parent) : TCaptureWindow(parent)
{
    setWindowTitle("Signature");
    // The starting size used when the settings file holds no usable values.
    resize(400, 250);
    signature = new TSignature(this);
    signature->setObjectName("signature");
    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    auto* buttons = new QHBoxLayout(Panel1);
    buttons->setContentsMargins(0, 0, 0, 0);
    btnSave = new QPushButton("Save", Panel1);
    btnClear = new QPushButton("Clear", Panel1);
    btnExit = new QPushButton("Exit", Panel1);
    for (QPushButton* b : {btnSave, btnClear, btnExit}) buttons->addWidget(b);
    // Sized to its buttons now, because PlacePanel places the panel by its own width and height.
    Panel1->adjustSize();
    connect(btnSave, &QPushButton::clicked, this, &TSignatureForm::btnSaveClick);
    connect(btnClear, &QPushButton::clicked, this, &TSignatureForm::btnClearClick);
    connect(btnExit, &QPushButton::clicked, this, &TSignatureForm::btnExitClick);
}

QString TSignatureForm::SettingsFile() { return GetAppDataPath() + "user.ini"; }

void TSignatureForm::FormShow()
{
    const TIniFile ini(SettingsFile());
    // For example, on a first opening every key reads -1 and is skipped, so the window keeps the
    // 400×250 set in the constructor.
    QRect r = geometry();
    // Only what was stored above 0 is taken back.
    if (const int v = ini.ReadInteger(Section, "Left", -1); v > 0) r.moveLeft(v);
    if (const int v = ini.ReadInteger(Section, "Top", -1); v > 0) r.moveTop(v);
    if (const int v = ini.ReadInteger(Section, "Width", -1); v > 0) r.setWidth(v);
    if (const int v = ini.ReadInteger(Section, "Height", -1); v > 0) r.setHeight(v);
    setGeometry(r);
    PlacePanel();
}

void TSignatureForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The pad is resized to the whole window before the panel is placed, so the panel stays on top
    // of it.
    signature->setGeometry(rect());
    PlacePanel();
}

void TSignatureForm::PlacePanel()
{
    // With a 400×250 window and a 200×30 panel, the panel goes to (198, 218), two pixels in from
    // the bottom right corner.
    Panel1->move(width() - Panel1->width() - PanelMargin, height() - Panel1->height() - PanelMargin);
    // Lifts the panel above the pad, which covers the same area.
    Panel1->raise();
}

void TSignatureForm::btnSaveClick()
{
    // An empty pad writes nothing, and then nothing is handed over.
    StorePicture(signature->Lines().isEmpty() ? QImage() : signature->ToImage());
}

void TSignatureForm::btnClearClick() { signature->Clear(); }

void TSignatureForm::btnExitClick() { close(); }

void TSignatureForm::Closing()
{
    TIniFile ini(SettingsFile());
    // All four values are written on every close, so the next FormShow finds a full set.
    const QRect r = geometry();
    ini.WriteInteger(Section, "Left", r.left());
    ini.WriteInteger(Section, "Top", r.top());
    ini.WriteInteger(Section, "Width", r.width());
    ini.WriteInteger(Section, "Height", r.height());
    ini.save();
}
