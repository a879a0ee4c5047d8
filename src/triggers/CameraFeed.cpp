#include "triggers/CameraFeed.h"

#include <QCamera>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <QCameraFormat>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoSink>

namespace {

QCameraDevice PickCamera(const QList<QCameraDevice>& cameras, QCameraDevice::Position position)
{
    for (const QCameraDevice& c : cameras)
        if (c.position() == position) return c;
    for (const QCameraDevice& c : cameras)
        if (c == QMediaDevices::defaultVideoInput()) return c;
    return cameras.first();
}

// The largest picture the camera gives: small codes and photos need the pixels.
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

QLabel* AddCameraView(QWidget* form)
{
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* view = new QLabel(form);
    view->setObjectName("imgCamera");
    view->setAlignment(Qt::AlignCenter);
    view->setMinimumSize(1, 1);
    layout->addWidget(view, 1);
    return view;
}

void ShowCameraPicture(QLabel* view, const QImage& picture)
{
    view->setPixmap(QPixmap::fromImage(picture.scaled(view->size(), Qt::KeepAspectRatio)));
}

TCameraFeed::TCameraFeed(QObject* parent, const QList<QCameraDevice>& cameras)
    : QObject(parent), FCameras(cameras), FFramePending(std::make_shared<std::atomic<bool>>(false))
{
    FSink = new QVideoSink(this);
    connect(FSink, &QVideoSink::videoFrameChanged, this, [this, pending = FFramePending](const QVideoFrame& frame) {
        if (pending->exchange(true)) return;
        QMetaObject::invokeMethod(this, [this, frame] {
            FFramePending->store(false);
            if (!FReleased) emit FrameArrived(frame);
        }, Qt::QueuedConnection);
    }, Qt::DirectConnection);
}

TCameraFeed::~TCameraFeed() { Release(); }

bool TCameraFeed::Start(QCameraDevice::Position position)
{
    if (FCameras.isEmpty() || FReleased) return false;
    const QCameraDevice device = PickCamera(FCameras, position);
    if (!FCamera || FCamera->cameraDevice() != device) {
        delete FCamera;
        FCamera = new QCamera(device, this);
        if (const QCameraFormat format = HighQualityFormat(device); !format.isNull()) FCamera->setCameraFormat(format);
        connect(FCamera, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& text) {
            emit CameraError(text);
        });
        if (!FSession) {
            FSession = new QMediaCaptureSession(this);
            FSession->setVideoSink(FSink);
        }
        FSession->setCamera(FCamera);
    }
    if (FCamera->isFocusModeSupported(QCamera::FocusModeAuto)) FCamera->setFocusMode(QCamera::FocusModeAuto);
    FCamera->start();
    return true;
}

void TCameraFeed::Stop()
{
    if (FCamera) FCamera->stop();
}

void TCameraFeed::Release()
{
    // Before the sink goes: no frame may be delivered into a window being taken down.
    FReleased = true;
    Stop();
    if (FSession) FSession->setVideoSink(nullptr);
    delete FSession;
    FSession = nullptr;
    delete FCamera;
    FCamera = nullptr;
}
