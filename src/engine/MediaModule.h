#pragma once

// What the sounds, the camera windows, the recording window and the video output need of Qt
// Multimedia. Built as a module of its own (libpelmora_media) next to the program and loaded
// with the first sound, camera, recording or video, so that Qt Multimedia and what it brings
// (PulseAudio, codecs, Qt Network) are not loaded at start. The module's objects are handed
// over behind the interfaces below; whoever asked for one owns it.

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

class QImage;
class QObject;
class QUrl;
class QWidget;

// Plays sound files on the default audio output.
class IMediaSound {
public:
    virtual ~IMediaSound() = default;
    // An audio output exists and a player can be used on it.
    virtual bool Usable() = 0;
    virtual void Play(const QString& file) = 0;
};

// Records from the default audio input into a file; what it tells comes through the callbacks
// given at its making, on the thread that made it.
class IMediaRecorder {
public:
    virtual ~IMediaRecorder() = default;
    virtual bool HasInput() const = 0;
    // The file to write; its extension names the container.
    virtual void SetOutputFile(const QString& path) = 0;
    // The container's name ("AVI", "Wave"), "Unspecified" when the extension names none.
    virtual QString FileFormat() const = 0;
    virtual void Start() = 0;
    // Stops the recording; stopped follows when the file is complete (at once when nothing was
    // recording).
    virtual void Stop() = 0;
    // The file the recorder wrote; empty when it is not a local file.
    virtual QString ActualFile() const = 0;
};

struct TMediaRecorderEvents {
    std::function<void()> stopped;
    std::function<void(const QString& error)> failed;
};

enum class TCameraPosition { Unspecified, Back, Front };

// A camera of the machine.
struct TCameraDevice {
    QByteArray id;
    QString description;
    TCameraPosition position = TCameraPosition::Unspecified;
    bool isDefault = false;
};

// A camera and the video sink its frames arrive in. Frames reach frameArrived on the thread
// that made the feed, one at a time: while one waits there, later ones are dropped.
class IMediaCameraFeed {
public:
    virtual ~IMediaCameraFeed() = default;
    // The QVideoSink frames are delivered to, by the camera or anyone else.
    virtual QObject* VideoSink() const = 0;
    // Switches the camera of that id on at its largest picture (made again when another one
    // ran); false when the machine has no camera of that id.
    virtual bool Start(const QByteArray& id) = 0;
    virtual void Stop() = 0;
    // Stops the camera and lets go of it; no frame arrives after this.
    virtual void Release() = 0;
};

struct TCameraFeedEvents {
    std::function<void(const QImage& frame)> frameArrived;
    std::function<void(const QString& error)> cameraError;
};

// Entry points of the module.
extern "C" {
Q_DECL_EXPORT IMediaSound* PelmoraNewMediaSound();
Q_DECL_EXPORT IMediaRecorder* PelmoraNewMediaRecorder(const TMediaRecorderEvents& events);
Q_DECL_EXPORT QList<TCameraDevice> PelmoraCameras();
Q_DECL_EXPORT IMediaCameraFeed* PelmoraNewCameraFeed(const TCameraFeedEvents& events);
// A video view (a child of parent) with a player of its own; failed gets the source the player
// could not play.
Q_DECL_EXPORT QWidget* PelmoraNewVideoView(QWidget* parent, const std::function<void(const QString& source)>& failed);
Q_DECL_EXPORT void PelmoraPlayVideo(QWidget* view, const QUrl& source);
Q_DECL_EXPORT void PelmoraStopVideo(QWidget* view);
}

struct TMediaModule {
    decltype(&PelmoraNewMediaSound) NewSound = nullptr;
    decltype(&PelmoraNewMediaRecorder) NewRecorder = nullptr;
    decltype(&PelmoraCameras) Cameras = nullptr;
    decltype(&PelmoraNewCameraFeed) NewCameraFeed = nullptr;
    decltype(&PelmoraNewVideoView) NewVideoView = nullptr;
    decltype(&PelmoraPlayVideo) PlayVideo = nullptr;
    decltype(&PelmoraStopVideo) StopVideo = nullptr;
};

// The module, loaded from the program's folder at the first call; null when it cannot be
// loaded, error then holding the text to show ("The media module cannot be loaded: ...").
const TMediaModule* MediaModule(QString& error);
