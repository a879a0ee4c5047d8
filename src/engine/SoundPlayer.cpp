/*
 * Sends sounds to a media player made from the media module on first use, or to the system beep
 * when the module will not load or the player cannot be used. Also finds a built-in sound in the
 * data folder, or writes it there from the program's resources.
 */
#include "engine/SoundPlayer.h"

#include "engine/MediaModule.h"
#include "library/PelmoraUtilsPaths.h"

#include <QApplication>
#include <QFile>

static void InitSoundResources() { Q_INIT_RESOURCE(sounds); }

TMediaSoundOutput::TMediaSoundOutput() = default;
TMediaSoundOutput::~TMediaSoundOutput() = default;

bool TMediaSoundOutput::Usable()
{
    // A failed module load leaves FPlayer unset, so each later call tries to load the module
    // again.
    if (!FPlayer) {
        QString error;
        const TMediaModule* module = MediaModule(error);
        if (!module) return false;
        FPlayer.reset(module->NewSound());
    }
    return FPlayer->Usable();
}

void TMediaSoundOutput::Play(const QString& file)
{
    if (!Usable()) return Beep();
    FPlayer->Play(file);
}

void TMediaSoundOutput::Beep() { QApplication::beep(); }

QString BuiltInSoundFile(const QString& name)
{
    const QString fileName = "Sound" + name + ".mp3";
    if (!IsSafeFileName(fileName)) return QString();
    const QString folder = GetAppDataPath();
    if (QString found = FindFileNoCase(folder, fileName); !found.isEmpty()) return found;
    // Registers the sound resources once, through a function-local static, on the first call that
    // finds no file in the folder.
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
