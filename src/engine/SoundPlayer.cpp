#include "engine/SoundPlayer.h"

#include "library/PelmoraUtilsPaths.h"

#include <QApplication>
#include <QAudioDevice>
#include <QAudioOutput>
#include <QFile>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

static void InitSoundResources() { Q_INIT_RESOURCE(sounds); }

TMediaSoundOutput::TMediaSoundOutput() = default;
TMediaSoundOutput::~TMediaSoundOutput() = default;

bool TMediaSoundOutput::Usable()
{
    if (QMediaDevices::audioOutputs().isEmpty()) return false;
    if (!FPlayer) {
        FPlayer = std::make_unique<QMediaPlayer>();
        FOutput = std::make_unique<QAudioOutput>();
        FPlayer->setAudioOutput(FOutput.get());
    }
    return FPlayer->isAvailable();
}

void TMediaSoundOutput::Play(const QString& file)
{
    if (!Usable()) return Beep();
    FPlayer->stop();
    FPlayer->setSource(QUrl::fromLocalFile(file));
    FPlayer->play();
}

void TMediaSoundOutput::Beep() { QApplication::beep(); }

QString BuiltInSoundFile(const QString& name)
{
    const QString fileName = "Sound" + name + ".mp3";
    if (!IsSafeFileName(fileName)) return QString();
    const QString folder = GetAppDataPath();
    if (QString found = FindFileNoCase(folder, fileName); !found.isEmpty()) return found;
    static const bool resources = (InitSoundResources(), true);
    (void)resources;
    QFile resource(":/sounds/" + ("Sound" + name).toLower());
    if (!resource.open(QIODevice::ReadOnly)) return QString();
    QFile out(folder + fileName);
    if (!out.open(QIODevice::WriteOnly) || out.write(resource.readAll()) < 0) {
        out.remove();
        return QString();
    }
    return out.fileName();
}
