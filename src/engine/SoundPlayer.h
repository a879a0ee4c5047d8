#pragma once

// Where the main window's sounds go: a media player on the default audio output, or the
// system beep where no player or output can be used (nor the media module loaded). Tests put a
// recording one in its place.

#include <QString>
#include <memory>

class IMediaSound;

class ISoundOutput {
public:
    virtual ~ISoundOutput() = default;
    // A player and an audio output exist.
    virtual bool Usable() = 0;
    virtual void Play(const QString& file) = 0;
    virtual void Beep() = 0;
};

class TMediaSoundOutput : public ISoundOutput {
public:
    TMediaSoundOutput();
    ~TMediaSoundOutput() override;

    bool Usable() override;
    void Play(const QString& file) override;
    void Beep() override;

private:
    std::unique_ptr<IMediaSound> FPlayer;  // from the first sound
};

// The data folder's file of a built-in sound ("Ok", "Done", "Error", "Warning"): found without
// regard to letter case, else written from the program's resource. Empty when there is neither
// (or the name would leave the folder).
QString BuiltInSoundFile(const QString& name);
