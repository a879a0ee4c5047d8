#pragma once

// A camera and the sink its frames arrive in, shared by the camera windows. The camera may
// deliver on a thread of its own; frames reach FrameArrived on the owner's thread one at a
// time: while one waits there, later ones are dropped, so a slow window never queues up.
// Frames can be fed through VideoSink() with or without a camera.

#include <QCameraDevice>
#include <QList>
#include <QObject>
#include <QWidget>
#include <QVideoFrame>
#include <atomic>
#include <memory>

class QCamera;
class QImage;
class QLabel;
class QMediaCaptureSession;
class QVBoxLayout;
class QVideoSink;

// The live picture of a camera window: a label on top of the form's column, which the
// form's other parts are added below. The form gets the column as its layout.
QLabel* AddCameraView(QWidget* form);
// Shows the picture in the view, scaled to fit (the picture itself is left as it is).
void ShowCameraPicture(QLabel* view, const QImage& picture);

class TCameraFeed : public QObject {
    Q_OBJECT
public:
    TCameraFeed(QObject* parent, const QList<QCameraDevice>& cameras);
    ~TCameraFeed() override;

    QVideoSink* VideoSink() const { return FSink; }
    QCamera* Camera() const { return FCamera; }
    bool HasCamera() const { return !FCameras.isEmpty(); }

    // Switches the camera facing that way on (another one when there is none such); false
    // without a camera.
    bool Start(QCameraDevice::Position position);
    void Stop();
    // Stops the camera and lets go of it; no frame arrives after this.
    void Release();

signals:
    void FrameArrived(const QVideoFrame& frame);
    void CameraError(const QString& text);

private:
    QList<QCameraDevice> FCameras;
    QCamera* FCamera = nullptr;
    QMediaCaptureSession* FSession = nullptr;
    QVideoSink* FSink = nullptr;
    std::shared_ptr<std::atomic<bool>> FFramePending;
    bool FReleased = false;
};
