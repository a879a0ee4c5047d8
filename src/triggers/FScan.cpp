#include "triggers/FScan.h"

#include "elements/ScreenElement.h"
#include "engine/MainHost.h"
#include "engine/PelmoraClasses.h"
#include "triggers/ScannedBarcode.h"
#include "window/Messages.h"

#include <QApplication>
#include <QCamera>
#include <QCameraDevice>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMouseEvent>
#include <QPixmap>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QVideoSink>

// The decoder's text as UTF-8.
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

// ---- decoder -------------------------------------------------------------------------------

QString TBarcodeDecoder::DecodeGrey(const uchar* pixels, int width, int height, int bytesPerLine) const
{
    const ZXing::ImageView view(pixels, width, height, ZXing::ImageFormat::Lum, bytesPerLine);
    const ZXing::Result result = ZXing::ReadBarcode(view, ZXing::DecodeHints().setTryHarder(true).setTryRotate(true));
    return result.isValid() ? QString::fromStdString(result.text()) : QString();
}

QString TBarcodeDecoder::Decode(const QImage& image) const
{
    if (image.isNull()) return QString();
    const QImage grey = image.format() == QImage::Format_Grayscale8 ? image : image.convertToFormat(QImage::Format_Grayscale8);
    return DecodeGrey(grey.constBits(), grey.width(), grey.height(), int(grey.bytesPerLine()));
}

// ---- form ----------------------------------------------------------------------------------

namespace {

QCameraDevice BackCamera(const QList<QCameraDevice>& cameras)
{
    for (const QCameraDevice& c : cameras)
        if (c.position() == QCameraDevice::BackFace) return c;
    for (const QCameraDevice& c : cameras)
        if (c == QMediaDevices::defaultVideoInput()) return c;
    return cameras.first();
}

// The largest picture the camera gives: small codes need the pixels.
QCameraFormat HighQualityFormat(const QCameraDevice& camera)
{
    QCameraFormat best;
    for (const QCameraFormat& f : camera.videoFormats()) {
        const QSize r = f.resolution();
        if (best.isNull() || qint64(r.width()) * r.height() > qint64(best.resolution().width()) * best.resolution().height())
            best = f;
    }
    return best;
}

}  // namespace

TScanForm::TScanForm(QWidget* parent, const QList<QCameraDevice>& cameras)
    : QWidget(parent, Qt::Window), FScanManager(std::make_shared<TBarcodeDecoder>()),
      FFramePending(std::make_shared<std::atomic<bool>>(false))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Scan");
    resize(334, 438);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    imgCamera = new QLabel(this);
    imgCamera->setObjectName("imgCamera");
    imgCamera->setAlignment(Qt::AlignCenter);
    imgCamera->setMinimumSize(1, 1);
    layout->addWidget(imgCamera, 1);
    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    auto* bottom = new QHBoxLayout(Panel1);
    lblCancel = new QLabel("Cancel", Panel1);
    lblCancel->setObjectName("lblCancel");
    lblCancel->setStyleSheet("color: #00008B;");
    lblCancel->setCursor(Qt::PointingHandCursor);
    lblCancel->installEventFilter(this);
    bottom->addWidget(lblCancel, 0, Qt::AlignHCenter);
    layout->addWidget(Panel1);

    FDecode = [decoder = FScanManager](const QImage& image) { return decoder->Decode(image); };
    FSink = new QVideoSink(this);
    // The camera may deliver on a thread of its own. Nothing here waits for the main thread:
    // while one frame waits to be shown, the next ones are dropped.
    connect(FSink, &QVideoSink::videoFrameChanged, this, [this, pending = FFramePending](const QVideoFrame& frame) {
        if (pending->exchange(true)) return;
        QMetaObject::invokeMethod(this, [this, frame] {
            FFramePending->store(false);
            ProcessFrame(frame);
        }, Qt::QueuedConnection);
    }, Qt::DirectConnection);

    if (cameras.isEmpty()) {
        imgCamera->setText("No camera found.");
        return;
    }
    const QCameraDevice device = BackCamera(cameras);
    FCameraComponent = new QCamera(device, this);
    if (const QCameraFormat format = HighQualityFormat(device); !format.isNull()) FCameraComponent->setCameraFormat(format);
    connect(FCameraComponent, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& text) {
        imgCamera->setText(text);
    });
    FSession = new QMediaCaptureSession(this);
    FSession->setCamera(FCameraComponent);
    FSession->setVideoSink(FSink);
}

TScanForm::~TScanForm() { ReleaseCamera(); }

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
    if (!FCameraComponent) return;
    if (FCameraComponent->isFocusModeSupported(QCamera::FocusModeAuto))
        FCameraComponent->setFocusMode(QCamera::FocusModeAuto);
    FCameraComponent->start();
}

void TScanForm::ProcessFrame(const QVideoFrame& frame)
{
    if (FClosed) return;
    const QImage image = frame.toImage();
    if (image.isNull()) return;
    // The preview is scaled before it becomes a pixmap: the frame itself stays for the decoder.
    imgCamera->setPixmap(QPixmap::fromImage(image.scaled(imgCamera->size(), Qt::KeepAspectRatio)));
    if (FScanInProgress || FBarcodeRead) return;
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
        QMetaObject::invokeMethod(qApp, [self, code] {
            if (self) self->DecodeDone(code);
        }, Qt::QueuedConnection);
    });
}

void TScanForm::DecodeDone(const QString& code)
{
    FScanInProgress = false;
    BarcodeFound(code);
}

void TScanForm::BarcodeFound(const QString& code)
{
    if (code.isEmpty() || FBarcodeRead || FClosed) return;
    SetScannedBarcode(code);
    if (IAction* receiver = resultAction) receiver->SetValue("SCAN", code);
    StopCamera();
    FBarcodeRead = true;
    close();
}

void TScanForm::lblCancelClick()
{
    StopCamera();
    close();
}

void TScanForm::StopCamera()
{
    if (FCameraComponent) FCameraComponent->stop();
}

void TScanForm::ReleaseCamera()
{
    // Before the sink goes: no frame may be delivered into a form being taken down.
    StopCamera();
    if (FSession) FSession->setVideoSink(nullptr);
    delete FSession;
    FSession = nullptr;
    delete FCameraComponent;
    FCameraComponent = nullptr;
}

void TScanForm::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (FClosed) return;
    FClosed = true;
    ReleaseCamera();
    IAction* receiver = resultAction;
    TActionScreen* screen = receiver ? receiver->GetScreen() : nullptr;
    TAppPanel* panel = screen ? screen->AppPanel.data() : nullptr;
    if (!panel) return;
    try {
        if (FBarcodeRead) {
            panel->GotoAction(receiver->GetName());
            panel->GotoNextAction();
            panel->Run();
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
