#pragma once

// A camera and the sink its frames arrive in, shared by the camera windows; Qt Multimedia's
// part is in the media module. The camera may deliver on a thread of its own; frames reach
// FrameArrived on the owner's thread one at a time: while one waits there, later ones are
// dropped, so a slow window never queues up. Frames can be fed through VideoSink() with or
// without a camera.

#include "engine/MediaModule.h"

#include <QList>
#include <QObject>
#include <QWidget>
#include <memory>

class QImage;
class QLabel;

// The live picture of a camera window: a label on top of the form's column, which the
// form's other parts are added below. The form gets the column as its layout.
QLabel* AddCameraView(QWidget* form);
// Shows the picture in the view, scaled to fit (the picture itself is left as it is).
void ShowCameraPicture(QLabel* view, const QImage& picture);

class TCameraFeed : public QObject {
    Q_OBJECT
public:
    TCameraFeed(QObject* parent, const QList<TCameraDevice>& cameras);
    ~TCameraFeed() override;

    // The QVideoSink the frames arrive in; null when the media module cannot be loaded.
    QObject* VideoSink() const;
    bool HasCamera() const { return FFeed && !FCameras.isEmpty(); }
    // What the window shows where its picture would be, when there is none to show: the load
    // error, or that there is no camera; empty when there is a camera.
    QString Unavailable() const;

    // Switches the camera facing that way on (another one when there is none such); false
    // without a camera.
    bool Start(TCameraPosition position);
    void Stop();
    // Stops the camera and lets go of it; no frame arrives after this.
    void Release();

signals:
    void FrameArrived(const QImage& frame);
    void CameraError(const QString& text);

private:
    QList<TCameraDevice> FCameras;
    std::unique_ptr<IMediaCameraFeed> FFeed;  // null when the media module cannot be loaded
    QString FLoadError;
};

// The machine's cameras; none when the media module cannot be loaded.
QList<TCameraDevice> AvailableCameras();
