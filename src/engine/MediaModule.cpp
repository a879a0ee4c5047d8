// The media module itself: built into libpelmora_media, not into the program.
#include "engine/MediaModule.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QAudioOutput>
#include <QCamera>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QFileInfo>
#include <QImage>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaPlayer>
#include <QMediaRecorder>
#include <QMimeType>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>
#include <atomic>
#include <memory>

namespace {

// The player and its audio output are made only by the first Usable call that finds an output
// device, so Play needs a Usable that returned true before it.
class TMediaSound : public IMediaSound {
public:
    bool Usable() override
    {
        // Checked on each call, so once no output device is present the sound reports unusable
        // even after the player exists.
        if (QMediaDevices::audioOutputs().isEmpty()) return false;
        if (!FPlayer) {
            FPlayer = std::make_unique<QMediaPlayer>();
            FOutput = std::make_unique<QAudioOutput>();
            FPlayer->setAudioOutput(FOutput.get());
        }
        return FPlayer->isAvailable();
    }

    void Play(const QString& file) override
    {
        // A new sound replaces any sound still playing.
        FPlayer->stop();
        FPlayer->setSource(QUrl::fromLocalFile(file));
        FPlayer->play();
    }

private:
    std::unique_ptr<QMediaPlayer> FPlayer;
    std::unique_ptr<QAudioOutput> FOutput;
};

// The file format whose usual extension is the file's; unspecified when none is.
QMediaFormat::FileFormat FileFormatFor(const QString& path)
{
    // Example: "Take.WAV" gives "wav", which is matched against each format's MIME suffixes and,
    // ignoring case, against the format's name; the first format in enum order that matches wins.
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (int f = QMediaFormat::UnspecifiedFormat + 1; f <= QMediaFormat::LastFileFormat; ++f) {
        const auto format = static_cast<QMediaFormat::FileFormat>(f);
        if (QMediaFormat(format).mimeType().suffixes().contains(suffix) ||
            QMediaFormat::fileFormatName(format).compare(suffix, Qt::CaseInsensitive) == 0)
            return format;
    }
    return QMediaFormat::UnspecifiedFormat;
}

// One capture session joins the recorder and, when the machine has a default input, that input;
// the recorder's state and error signals become the stopped and failed callbacks, and recorder and
// input are children of this object.
class TMediaRecorder : public QObject, public IMediaRecorder {
public:
    explicit TMediaRecorder(const TMediaRecorderEvents& events) : FEvents(events)
    {
        FRecorder = new QMediaRecorder(this);
        FSession.setRecorder(FRecorder);
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        // With no input device none is attached to the session, and HasInput then reports false.
        if (!device.isNull()) {
            FInput = new QAudioInput(device, this);
            FSession.setAudioInput(FInput);
        }
        connect(FRecorder, &QMediaRecorder::recorderStateChanged, this, [this](QMediaRecorder::RecorderState state) {
            // Only the move into StoppedState is reported; other state changes are ignored.
            if (state == QMediaRecorder::StoppedState && FEvents.stopped) FEvents.stopped();
        });
        connect(FRecorder, &QMediaRecorder::errorOccurred, this, [this](QMediaRecorder::Error, const QString& text) {
            if (FEvents.failed) FEvents.failed(text);
        });
    }

    bool HasInput() const override { return FInput != nullptr; }

    void SetOutputFile(const QString& path) override
    {
        // Without a container the recorder picks its own and adds that one's extension.
        FRecorder->setMediaFormat(QMediaFormat(FileFormatFor(path)));
        FRecorder->setOutputLocation(QUrl::fromLocalFile(path));
    }

    // Reads back the format SetOutputFile set, so an extension no format claims gives the
    // unspecified format's name.
    QString FileFormat() const override { return QMediaFormat::fileFormatName(FRecorder->mediaFormat().fileFormat()); }

    void Start() override { FRecorder->record(); }

    void Stop() override
    {
        // While recording, stopped comes later from the recorder's own state change.
        if (FRecorder->recorderState() != QMediaRecorder::StoppedState) {
            FRecorder->stop();
            return;
        }
        // Nothing was recording, so no state change will come: stopped is still delivered, queued,
        // so the caller gets it after Stop returns, as after a real stop.
        QTimer::singleShot(0, this, [this] {
            if (FEvents.stopped) FEvents.stopped();
        });
    }

    QString ActualFile() const override
    {
        const QUrl actual = FRecorder->actualLocation();
        // A location that is not a local file gives an empty string.
        return actual.isLocalFile() ? actual.toLocalFile() : QString();
    }

private:
    TMediaRecorderEvents FEvents;
    QMediaCaptureSession FSession;
    QAudioInput* FInput = nullptr;
    QMediaRecorder* FRecorder = nullptr;
};

// The largest picture the camera gives: small codes and photos need the pixels.
QCameraFormat HighQualityFormat(const QCameraDevice& camera)
{
    // Compares pixel counts in 64 bits; on a tie the format listed first stays, and a camera with
    // no formats gives a null format, which Start then leaves unset.
    QCameraFormat best;
    for (const QCameraFormat& f : camera.videoFormats()) {
        const QSize r = f.resolution();
        if (best.isNull() || qint64(r.width()) * r.height() > qint64(best.resolution().width()) * best.resolution().height())
            best = f;
    }
    return best;
}

// The sink lives as long as the feed; the capture session is made at the first Start that makes a
// camera, and a camera is made for each new id; Release ends the feed for good, after which Start
// refuses.
class TMediaCameraFeed : public QObject, public IMediaCameraFeed {
public:
    explicit TMediaCameraFeed(const TCameraFeedEvents& events)
        : FEvents(events), FFramePending(std::make_shared<std::atomic<bool>>(false))
    {
        FSink = new QVideoSink(this);
        // The camera may deliver on a thread of its own.
        connect(FSink, &QVideoSink::videoFrameChanged, this, [this, pending = FFramePending](const QVideoFrame& frame) {
            // exchange returns the flag's old value: true means a frame already waits in the
            // queue, so this one is dropped.
            if (pending->exchange(true)) return;
            QMetaObject::invokeMethod(this, [this, frame] {
                // Cleared before converting, so the next frame may be queued while this one is
                // converted and handed on.
                FFramePending->store(false);
                // A frame queued before Release still arrives here afterwards; it is dropped.
                if (FReleased) return;
                const QImage image = frame.toImage();
                if (!image.isNull() && FEvents.frameArrived) FEvents.frameArrived(image);
            }, Qt::QueuedConnection);
        }, Qt::DirectConnection);
    }

    // Release may already have run; it then finds camera and session null and only stops nothing.
    ~TMediaCameraFeed() override { Release(); }

    QObject* VideoSink() const override { return FSink; }

    bool Start(const QByteArray& id) override
    {
        if (FReleased) return false;
        // A camera is made only when none exists or another id is asked for; the same id only
        // starts the existing camera again.
        if (!FCamera || FCamera->cameraDevice().id() != id) {
            QCameraDevice device;
            // No break: if ids repeat, the last camera listed with that id is used.
            for (const QCameraDevice& c : QMediaDevices::videoInputs())
                if (c.id() == id) device = c;
            if (device.isNull()) return false;
            // The previous camera, if any, is deleted before its replacement is made.
            delete FCamera;
            FCamera = new QCamera(device, this);
            if (const QCameraFormat format = HighQualityFormat(device); !format.isNull()) FCamera->setCameraFormat(format);
            connect(FCamera, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& text) {
                if (FEvents.cameraError) FEvents.cameraError(text);
            });
            // The session is made once and kept across camera changes; only its camera is
            // replaced.
            if (!FSession) {
                FSession = new QMediaCaptureSession(this);
                FSession->setVideoSink(FSink);
            }
            FSession->setCamera(FCamera);
        }
        // Autofocus is set on every start, where the camera supports it.
        if (FCamera->isFocusModeSupported(QCamera::FocusModeAuto)) FCamera->setFocusMode(QCamera::FocusModeAuto);
        FCamera->start();
        return true;
    }

    void Stop() override
    {
        if (FCamera) FCamera->stop();
    }

    void Release() override
    {
        // Before the sink goes: no frame may be delivered into a window being taken down.
        FReleased = true;
        Stop();
        // The sink is detached before the session is deleted; the sink itself stays, owned by the
        // feed.
        if (FSession) FSession->setVideoSink(nullptr);
        delete FSession;
        FSession = nullptr;
        delete FCamera;
        FCamera = nullptr;
    }

private:
    TCameraFeedEvents FEvents;
    QCamera* FCamera = nullptr;
    QMediaCaptureSession* FSession = nullptr;
    QVideoSink* FSink = nullptr;
    std::shared_ptr<std::atomic<bool>> FFramePending;
    bool FReleased = false;
};

TCameraPosition PositionOf(QCameraDevice::Position position)
{
    switch (position) {
    case QCameraDevice::BackFace:
        return TCameraPosition::Back;
    case QCameraDevice::FrontFace:
        return TCameraPosition::Front;
    default:
        return TCameraPosition::Unspecified;
    }
}

// Finds the player PelmoraNewVideoView made as the view's child; the play and stop calls need a
// view made there.
QMediaPlayer* PlayerOf(QWidget* view) { return view->findChild<QMediaPlayer*>(); }

}  // namespace

// The caller owns the returned object, as with each Pelmora entry point that makes one.
IMediaSound* PelmoraNewMediaSound() { return new TMediaSound; }

IMediaRecorder* PelmoraNewMediaRecorder(const TMediaRecorderEvents& events) { return new TMediaRecorder(events); }

QList<TCameraDevice> PelmoraCameras()
{
    QList<TCameraDevice> cameras;
    // Each camera is marked default by comparing it with the machine's default video input.
    const QCameraDevice standard = QMediaDevices::defaultVideoInput();
    for (const QCameraDevice& c : QMediaDevices::videoInputs())
        cameras.append({c.id(), c.description(), PositionOf(c.position()), c == standard});
    return cameras;
}

IMediaCameraFeed* PelmoraNewCameraFeed(const TCameraFeedEvents& events) { return new TMediaCameraFeed(events); }

QWidget* PelmoraNewVideoView(QWidget* parent, const std::function<void(const QString& source)>& failed)
{
    auto* view = new QVideoWidget(parent);
    auto* player = new QMediaPlayer(view);
    player->setVideoOutput(view);
    // failed must hold a callable; it gets the source as a local path for a file, else as the
    // URL's text.
    QObject::connect(player, &QMediaPlayer::errorOccurred, view, [player, failed](QMediaPlayer::Error, const QString&) {
        failed(player->source().toString(QUrl::PreferLocalFile));
    });
    return view;
}

void PelmoraPlayVideo(QWidget* view, const QUrl& source)
{
    QMediaPlayer* player = PlayerOf(view);
    player->setSource(source);
    player->play();
}

void PelmoraStopVideo(QWidget* view) { PlayerOf(view)->stop(); }
