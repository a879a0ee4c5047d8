/*
 * Places and fills the camera view, and wraps the media module's camera feed. The constructor
 * loads the module and forwards the feed's frame and error callbacks as signals. Start picks a
 * camera from the list given at construction, and Stop and Release pass on to the feed when there
 * is one. If the module cannot be loaded, FLoadError keeps the reason.
 */
#include "triggers/CameraFeed.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

// Prefers a camera at the asked position, then the default one, then the first. The list must not
// be empty, which Start ensures through HasCamera.
const TCameraDevice& PickCamera(const QList<TCameraDevice>& cameras, TCameraPosition position)
{
    for (const TCameraDevice& c : cameras)
        if (c.position == position) return c;
    for (const TCameraDevice& c : cameras)
        if (c.isDefault) return c;
    return cameras.first();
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
    // A minimum of one pixel lets the layout shrink the label below its pixmap's size, so the
    // picture can follow the window down.
    view->setMinimumSize(1, 1);
    layout->addWidget(view, 1);
    return view;
}

void ShowCameraPicture(QLabel* view, const QImage& picture)
{
    view->setPixmap(QPixmap::fromImage(picture.scaled(view->size(), Qt::KeepAspectRatio)));
}

TCameraFeed::TCameraFeed(QObject* parent, const QList<TCameraDevice>& cameras) : QObject(parent), FCameras(cameras)
{
    const TMediaModule* module = MediaModule(FLoadError);
    if (!module) return;
    // The feed calls back on this thread, into this object only while it lives (it owns the feed).
    FFeed.reset(module->NewCameraFeed({[this](const QImage& frame) { emit FrameArrived(frame); },
                                       [this](const QString& text) { emit CameraError(text); }}));
}

TCameraFeed::~TCameraFeed() { Release(); }

QObject* TCameraFeed::VideoSink() const { return FFeed ? FFeed->VideoSink() : nullptr; }

QString TCameraFeed::Unavailable() const
{
    if (!FLoadError.isEmpty()) return FLoadError;
    return FCameras.isEmpty() ? QStringLiteral("No camera found.") : QString();
}

bool TCameraFeed::Start(TCameraPosition position)
{
    if (!HasCamera()) return false;
    return FFeed->Start(PickCamera(FCameras, position).id);
}

void TCameraFeed::Stop()
{
    if (FFeed) FFeed->Stop();
}

void TCameraFeed::Release()
{
    if (FFeed) FFeed->Release();
}

QList<TCameraDevice> AvailableCameras()
{
    QString error;
    const TMediaModule* module = MediaModule(error);
    return module ? module->Cameras() : QList<TCameraDevice>();
}
