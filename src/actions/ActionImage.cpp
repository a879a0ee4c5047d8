/*
 * Puts a picture file into the capture folder under a name taken from fixed text or from another
 * action's value, then hands the name on through HandOverCaptureFile. Init chooses one of five
 * operations. Execute resolves the name and runs that operation. The camera and signature windows
 * get their data through OpenWindow and return faWait, so the run waits for them. Picking a file
 * runs straight away, and the clipboard and input-signature copies run on the main thread. All
 * three return faNext.
 */
#include "actions/ActionImage.h"

#include "actions/CaptureWindow.h"
#include "actions/FImage.h"
#include "actions/FSignature.h"
#include "elements/ActionInput.h"
#include "engine/ErrorLog.h"
#include "engine/MainHost.h"
#include "engine/PelmoraControls.h"
#include "library/PelmoraUtilsDefinition.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/Messages.h"
#include "engine/ProgressOverlay.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <stdexcept>

TActionImage::TActionImage(QObject* parent) : TPlainAction(parent) {}

void TActionImage::Init(const QStringList& p)
{
    FUseActionValue = GetPropBool("$0303", p, false);
    FActionValue = GetPropStr("$0305", p);
    FStaticValue = GetPropStr("$0304", p);
    FExtension = GetPropStr("$0306", p);
    FFileNameTo = GetPropStr("$0308", p);
    FOperation = GetPropInt("$0339", p, -1);
    // When there is no explicit operation, the first older flag that is set wins, in this order.
    // With none set, the operation is a photo.
    if (FOperation == -1) {
        // Definitions of older designers carry flags in place of the kind.
        if (GetPropBool("$0301", p, false)) FOperation = ioSignature;
        else if (GetPropBool("$0311", p, false)) FOperation = ioPickFile;
        else if (GetPropBool("$0309", p, false)) FOperation = ioInputSignature;
        else FOperation = ioPhoto;
    }
    FInputAction = GetPropStr("$0310", p);
    FWidth = GetPropInt("$0231", p, 0);
    FFrontCamera = GetPropBool("$0296", p, false);
}

QString TActionImage::CaptureName()
{
    // With the value source chosen but no panel, the name is empty.
    const QString name = FUseActionValue ? (AppPanel ? AppPanel->GetActionValueEx(FActionValue, this) : QString())
                                         : FStaticValue;
    // An empty name comes back without an extension. Execute then rejects it unless a file is
    // being picked.
    if (name.isEmpty()) return name;
    CheckedFileName(name);
    // For example, fixed text "photo1" with extension "JPG" gives "photo1.jpg", after the name
    // check.
    return CheckedFileName(name + "." + FExtension.toLower());
}

TFlowAction TActionImage::Execute(bool background)
{
    if (!AppPanel) return faNext;
    // These operations open a window or a file dialog, which needs the main thread and a person.
    const bool window = FOperation == ioPhoto || FOperation == ioSignature || FOperation == ioPickFile;
    if (background && window) {
        // A window needs the main thread and a person.
        LogError("Error in action " + FName, QStringLiteral("A capture window cannot open in a background run"), true);
        // The error is logged and the run moves on to the next action instead of stopping.
        return faNext;
    }
    if (!background) ProgressOverlay::free();
    FileName = CaptureName();
    // Only a picked file brings a name of its own.
    if (FileName.isEmpty() && FOperation != ioPickFile) throw EPathError(QStringLiteral("No file name"));

    switch (FOperation) {
    case ioSignature:
        // The window is built with the file names and this action, then shown. faWait keeps the
        // run at this action until the window is done.
        OpenWindow<TSignatureForm>()->show();
        return faWait;
    case ioPickFile:
        PickFile();
        return faNext;
    case ioClipboard:
        // Clipboard and input access run on the main thread, and the worker waits until they
        // finish.
        RunOnMainThreadAndWait([this] { FromClipboard(); });
        return faNext;
    case ioInputSignature:
        RunOnMainThreadAndWait([this] { FromInputSignature(); });
        return faNext;
    // This covers ioPhoto and any other value of FOperation.
    default: {
        auto* form = OpenWindow<TImageForm>();
        form->ImgWidth = FWidth;
        form->FrontCamera = FFrontCamera;
        form->show();
        return faWait;
    }
    }
}

template <class T>
T* TActionImage::OpenWindow()
{
    // The form is parented to the host's top-level window, or has no parent when there is no host.
    QWidget* host = MainHost().HostWidget();
    auto* form = new T(host ? host->window() : nullptr);
    form->FileName = FileName;
    form->FileNameTo = FFileNameTo;
    form->AppPanel = AppPanel;
    form->SetAction(this);
    return form;
}

void TActionImage::PickFile()
{
    const QString picked = OpenFileDialog(QString::fromLatin1(TImageForm::ImageFilter));
    // An empty result means the dialog was cancelled. Nothing is copied and nothing is handed
    // over.
    if (picked.isEmpty()) return;
    // With no name of its own, the capture takes the picked file's bare name, such as "img.png"
    // for a picked "/x/img.png".
    if (FileName.isEmpty()) FileName = QFileInfo(picked).fileName();
    const QString path = PrepareCaptureFile(FileName);
    if (!QFile::copy(picked, path)) throw std::runtime_error(("Cannot copy " + picked + " to " + path).toStdString());
    HandOverCaptureFile(AppPanel, FFileNameTo, FileName);
}

void TActionImage::FromClipboard()
{
    const QString path = PrepareCaptureFile(FileName);
    const QImage picture = QGuiApplication::clipboard()->image();
    // With no picture on the clipboard, nothing is written and the name is still handed over.
    if (!picture.isNull() && !SaveCapturePicture(picture, path))
        throw std::runtime_error(("Cannot write " + path).toStdString());
    HandOverCaptureFile(AppPanel, FFileNameTo, FileName);
}

void TActionImage::FromInputSignature()
{
    auto* input = dynamic_cast<TActionInput*>(AppPanel->FindAction(FInputAction));
    TSignature* pad = input ? input->Signature() : nullptr;
    // A missing input, an action that is not an input, or a pad with no strokes all raise the same
    // error before any file is prepared.
    if (!pad || pad->Lines().isEmpty()) throw std::runtime_error(("No signature in " + FInputAction).toStdString());
    const QString path = PrepareCaptureFile(FileName);
    if (!SaveCapturePicture(pad->ToImage(), path)) throw std::runtime_error(("Cannot write " + path).toStdString());
    HandOverCaptureFile(AppPanel, FFileNameTo, FileName);
}

void TActionImage::GetDebuginfo(QStringList& list)
{
    switch (FOperation) {
    case ioSignature: list << "Signature"; break;
    case ioPickFile: list << "Select file"; break;
    case ioClipboard: list << "From clipboard"; break;
    case ioInputSignature: list << "Signature from input " + FInputAction; break;
    default: list << "Photo"; break;
    }
    // The value is read with the false flag, for display only.
    if (FUseActionValue)
        list << "Filename is value from action " + FActionValue + ": " +
                    (AppPanel ? AppPanel->GetActionValue(FActionValue, false) : QString());
    else
        list << "Filename is static value " + FStaticValue;
    list << "Extension is " + FExtension << "Send filename to " + FFileNameTo;
}

void RegisterActionImage() { RegisterPlainAction<TActionImage>(QStringLiteral("LImage")); }
