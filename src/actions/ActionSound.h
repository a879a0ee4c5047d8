#pragma once

// The sound action (kind "Sound"): plays a built-in signal or a sound file, or records audio
// from the microphone into the "capture" folder and hands the file name to a value.

#include "engine/PelmoraClasses.h"

#include <functional>
#include <memory>

class ISoundOutput;

class TActionSound : public TPlainAction {
    Q_OBJECT
public:
    explicit TActionSound(QObject* parent = nullptr);
    ~TActionSound() override;

    std::unique_ptr<ISoundOutput> FMedia;  // from the first file playback until a recording starts
    qint32 FSoundType = 0;                 // 0..3 built-in, 4 text to speech, 5 a file
    bool FUseActionValue = false;
    QString FStaticValue;
    QString FActionValue;
    bool FRecordSound = false;
    QString FFileNameTo;

    void Init(const QStringList& properties);
    TFlowAction Execute(bool background) override;
    int GetImageIndex() override { return 6; }
    void Notify(TNotifyType aType, const QString& params) override;
    void GetDebuginfo(QStringList& list) override;

    // Makes the player of sound files: a media player unless a test stands in for it.
    using TOutputFactory = std::function<std::unique_ptr<ISoundOutput>()>;
    static void SetOutputFactory(TOutputFactory factory);

private:
    QString Name();
    void PlayFile(const QString& name);
    void Record(const QString& name);
    void FreeMedia();
};

void RegisterActionSound();
