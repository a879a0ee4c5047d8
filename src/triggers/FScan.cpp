/*
 * TBarcodeDecoder turns a frame into 8-bit grey and passes it to the barcode module. TScanForm
 * starts the back camera on first show and shows each frame. While no decode runs, it sends every
 * fourth frame to a pool thread. The answer returns to DecodeDone through a queued call on the
 * main thread. The first non-empty code is stored and handed to resultAction as "SCAN", and the
 * form closes. closeEvent then releases the camera once, and resumes or stops the receiver's panel
 * run depending on whether a code was read.
 */
#include "triggers/FScan.h"

#include "elements/ScreenElement.h"
#include "engine/MainHost.h"
#include "engine/PelmoraClasses.h"
#include "triggers/BarcodeModule.h"
#include "engine/ScannedBarcode.h"
#include "engine/Messages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QThreadPool>
#include <QVBoxLayout>

// ---- decoder -------------------------------------------------------------------------------

QString TBarcodeDecoder::DecodeGrey(const uchar* pixels, int width, int height, int bytesPerLine) const
{
    // A missing module gives an empty code, the same as a frame without a barcode; the form
    // reports the load error itself.
    QString error;
    const TBarcodeModule* module = BarcodeModule(error);
    return module ? module->DecodeGrey(pixels, width, height, bytesPerLine) : QString();
}

QString TBarcodeDecoder::Decode(const QImage& image) const
{
    if (image.isNull()) return QString();
    // The row stride goes with the pixels because QImage pads rows to 32 bits: a grey row of 638
    // pixels takes 640 bytes.
    const QImage grey = image.format() == QImage::Format_Grayscale8 ? image : image.convertToFormat(QImage::Format_Grayscale8);
    return DecodeGrey(grey.constBits(), grey.width(), grey.height(), int(grey.bytesPerLine()));
}

// ---- form ----------------------------------------------------------------------------------

TScanForm::TScanForm(QWidget* parent, const QList<TCameraDevice>& cameras)
    : QWidget(parent, Qt::Window), FScanManager(std::make_shared<TBarcodeDecoder>())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Scan");
    resize(334, 438);
    imgCamera = AddCameraView(this);
    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    auto* bottom = new QHBoxLayout(Panel1);
    lblCancel = new QLabel("Cancel", Panel1);
    lblCancel->setObjectName("lblCancel");
    lblCancel->setStyleSheet("color: #00008B;");
    lblCancel->setCursor(Qt::PointingHandCursor);
    lblCancel->installEventFilter(this);
    bottom->addWidget(lblCancel, 0, Qt::AlignHCenter);
    layout()->addWidget(Panel1);

    // The lambda holds its own share of the decoder, so a task still running after the form is
    // gone keeps it alive.
    FDecode = [decoder = FScanManager](const QImage& image) { return decoder->Decode(image); };
    FCameraComponent = new TCameraFeed(this, cameras);
    connect(FCameraComponent, &TCameraFeed::FrameArrived, this, &TScanForm::ProcessFrame);
    connect(FCameraComponent, &TCameraFeed::CameraError, imgCamera, &QLabel::setText);
    if (!FCameraComponent->HasCamera()) imgCamera->setText(FCameraComponent->Unavailable());
    // Without the decoder the form could never read a code.
    QString error;
    if (!BarcodeModule(error)) imgCamera->setText("The barcode reader cannot be loaded: " + error);
}

// Covers a form destroyed without a close event; closeEvent normally releases the camera first.
TScanForm::~TScanForm() { FCameraComponent->Release(); }

void TScanForm::SetDecoder(std::function<QString(const QImage&)> decode) { FDecode = std::move(decode); }

void TScanForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TScanForm::FormShow()
{
    if (QWidget* host = MainHost().HostWidget()) setGeometry(host->window()->geometry());
    FCameraComponent->Start(TCameraPosition::Back);
}

void TScanForm::ProcessFrame(const QImage& image)
{
    if (FClosed) return;
    // The preview is scaled before it becomes a pixmap: the frame itself stays for the decoder.
    ShowCameraPicture(imgCamera, image);
    if (FScanInProgress || FBarcodeRead) return;
    // The count grows only for frames that pass the checks above, so frames 4, 8, 12 and so on of
    // those are decoded. Frames that arrive during a decode are not counted.
    if (++FFrameTake % 4 != 0) return;
    FScanInProgress = true;
    ++FDecodesStarted;
    // The task owns its picture and decoder; its answer finds the form only while it lives.
    QThreadPool::globalInstance()->start([decode = FDecode, image, self = QPointer<TScanForm>(this)] {
        QString code;
        try {
            code = decode(image);
        } catch (...) {
            // an unreadable frame is a frame without a code
        }
        // The answer is posted to the application object rather than the form, so it is queued
        // even after the form is gone. The QPointer then drops it.
        QMetaObject::invokeMethod(qApp, [self, code] {
            if (self) self->DecodeDone(code);
        }, Qt::QueuedConnection);
    });
}

void TScanForm::DecodeDone(const QString& code)
{
    // Cleared first so that an empty answer lets a later frame start a new decode.
    FScanInProgress = false;
    BarcodeFound(code);
}

void TScanForm::BarcodeFound(const QString& code)
{
    if (code.isEmpty() || FBarcodeRead || FClosed) return;
    SetScannedBarcode(code);
    if (IAction* receiver = resultAction) receiver->SetValue("SCAN", code);
    StopCamera();
    // Set before close() so that closeEvent resumes the run instead of stopping it.
    FBarcodeRead = true;
    close();
}

void TScanForm::lblCancelClick()
{
    StopCamera();
    close();
}

void TScanForm::StopCamera() { FCameraComponent->Stop(); }

void TScanForm::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // A second close event does nothing, so the run is resumed or stopped at most once.
    if (FClosed) return;
    FClosed = true;
    FCameraComponent->Release();
    IAction* receiver = resultAction;
    TActionScreen* screen = receiver ? receiver->GetScreen() : nullptr;
    TAppPanel* panel = screen ? screen->AppPanel.data() : nullptr;
    if (!panel) return;
    try {
        if (FBarcodeRead) {
            panel->ResumeAfter(receiver);
        } else {
            panel->Stop();
        }
    } catch (const std::exception& e) {
        ReportError("Error in action " + receiver->GetName(), QString::fromUtf8(e.what()));
    }
}

bool TScanForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lblCancel && event->type() == QEvent::MouseButtonRelease) {
        lblCancelClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ShowScanForm(IAction* receiver)
{
    QWidget* host = MainHost().HostWidget();
    auto* form = new TScanForm(host ? host->window() : nullptr);
    form->resultAction = receiver;
    form->show();
}

void RegisterScanServices()
{
    ElementServices().SetScannedBarcode = [](const QString& code) { SetScannedBarcode(code); };
    ElementServices().ShowScanForm = [](IAction* receiver) { ShowScanForm(receiver); };
}
