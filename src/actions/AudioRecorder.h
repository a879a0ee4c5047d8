#pragma once

// Audio recording into a file, behind a small interface so that the recording window can be
// driven by a stand-in source where a machine has no microphone. TQtAudioRecorder records
// from the default audio input through Qt Multimedia (the media module).

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class IMediaRecorder;

class IAudioRecorder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // False when there is nothing to record from.
    virtual bool HasInput() const = 0;
    // Why nothing can be recorded on this machine, beyond a missing input; empty when it can.
    virtual QString LoadError() const { return QString(); }
    // The file to write; its extension names the container.
    virtual void SetOutputFile(const QString& path) = 0;
    virtual void Start() = 0;
    // Asks the recording to end; Stopped follows once the file is complete (at once when
    // nothing was recording).
    virtual void Stop() = 0;
    // The file the recording was written to, known once it has stopped.
    virtual QString ActualFile() const = 0;

signals:
    void Stopped();
    void Failed(const QString& error);
};

class TQtAudioRecorder : public IAudioRecorder {
    Q_OBJECT
public:
    explicit TQtAudioRecorder(QObject* parent = nullptr);
    ~TQtAudioRecorder() override;
    bool HasInput() const override;
    QString LoadError() const override { return FLoadError; }
    void SetOutputFile(const QString& path) override;
    void Start() override;
    void Stop() override;
    QString ActualFile() const override;
    // The container the file is written in ("AVI"); "Unspecified" when its extension names none.
    QString Format() const;

private:
    std::unique_ptr<IMediaRecorder> FRecorder;  // null when the media module cannot be loaded
    QString FLoadError;
    QString FPath;
};

// Makes the recorder of each new recording window; tests put a stand-in here. An empty
// factory gives the Qt recorder.
using TAudioRecorderFactory = std::function<std::unique_ptr<IAudioRecorder>()>;
void SetAudioRecorderFactory(TAudioRecorderFactory factory);
std::unique_ptr<IAudioRecorder> NewAudioRecorder();
