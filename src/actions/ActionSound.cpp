/*
 * Plays one of four built-in sounds, plays a named file from the Sounds or Capture data folder, or
 * records a file in a modal recording window and hands its name to another action. Init reads the
 * settings, and Execute picks the branch from FRecordSound and FSoundType. In background runs,
 * playback is moved onto the main thread. The file player is created on the first file play,
 * through an optional factory, and released on destruction or an ntRecord notice.
 */
#include "actions/ActionSound.h"

#include "actions/CaptureWindow.h"
#include "actions/FRecord.h"
#include "engine/ErrorLog.h"
#include "engine/MainHost.h"
#include "library/PelmoraUtilsDefinition.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/Messages.h"

#include "engine/SoundPlayer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace {
// FSoundType values 0 to 3 index this table, and Execute and GetDebuginfo check that range first.
const char* const BuiltInSounds[] = {"Ok", "Done", "Error", "Warning"};

TActionSound::TOutputFactory& outputFactory()
{
    // Empty until SetOutputFactory is called, in which case PlayFile falls back to
    // TMediaSoundOutput.
    static TActionSound::TOutputFactory factory;
    return factory;
}
}  // namespace

// Affects every instance, but only players created afterwards: an existing FMedia is kept.
void TActionSound::SetOutputFactory(TOutputFactory factory) { outputFactory() = std::move(factory); }

TActionSound::TActionSound(QObject* parent) : TPlainAction(parent) {}
TActionSound::~TActionSound() { FreeMedia(); }

void TActionSound::Init(const QStringList& p)
{
    FSoundType = GetPropInt("$0028", p, 0);
    FUseActionValue = GetPropBool("$0246", p, false);
    FStaticValue = GetPropStr("$0247", p);
    FActionValue = GetPropStr("$0143", p);
    FRecordSound = GetPropBool("$0249", p, false);
    FFileNameTo = GetPropStr("$0248", p);
}

QString TActionSound::Name()
{
    // The fixed value unless the action value is used. That value is resolved through the panel,
    // and is empty without one.
    if (!FUseActionValue) return FStaticValue;
    return AppPanel ? AppPanel->GetActionValueEx(FActionValue, this) : QString();
}

TFlowAction TActionSound::Execute(bool background)
{
    if (!AppPanel) return faNext;
    const QString title = "Error in action " + FName;
    try {
        if (FRecordSound) {
            // The recording window needs the main thread and a person.
            if (background) throw EEngineError(QStringLiteral("Recording is not possible in a background run"));
            Record(Name());
        } else if (FSoundType >= 0 && FSoundType <= 3) {
            const QString sound = QString::fromLatin1(BuiltInSounds[FSoundType]);
            // Queued to the application object, so the sound plays in the main thread's event loop
            // and the background run does not wait for it.
            if (background)
                QMetaObject::invokeMethod(QCoreApplication::instance(), [sound] { MainHost().PlaySound(sound); },
                                          Qt::QueuedConnection);
            else MainHost().PlaySound(sound);
        } else if (FSoundType == 5) {
            // The player belongs to the main thread.
            const QString name = Name();
            // This waits for the main thread. The guard skips playback if the action was destroyed
            // meanwhile.
            if (background) RunOnMainThreadAndWait([self = QPointer<TActionSound>(this), name] {
                if (self) self->PlayFile(name);
            });
            else PlayFile(name);
        }
    } catch (const std::exception& e) {
        // Errors are always logged but shown only in the foreground. The flow continues to the
        // next action either way.
        LogError(title, QString::fromUtf8(e.what()), background);
        if (!background) ReportError(title, QString::fromUtf8(e.what()));
    }
    return faNext;
}

void TActionSound::PlayFile(const QString& name)
{
    // An unsafe name, or a file found in neither folder, plays nothing and raises no error.
    if (!IsSafeFileName(name)) return;
    QString file = GetAppDataPath(QStringLiteral("Sounds")) + name;
    if (!QFileInfo::exists(file)) file = GetAppDataPath(QStringLiteral("Capture")) + name;
    if (!QFileInfo::exists(file)) return;
    if (!FMedia) FMedia = outputFactory() ? outputFactory()() : std::make_unique<TMediaSoundOutput>();
    if (FMedia->Usable()) FMedia->Play(file);
}

void TActionSound::Record(const QString& name)
{
    if (name.isEmpty()) throw EPathError(QStringLiteral("No file name"));
    const QString fileName = name + ".avi";
    CaptureFilePath(fileName);
    // ntRecord is the notice on which this class's Notify releases its player.
    AppPanel->Notify(ntRecord, QString());
    const QString path = PrepareCaptureFile(fileName);
    TRecordForm form(MainHost().HostWidget());
    form.setWindowModality(Qt::ApplicationModal);
    form.SetOutputFile(path);
    // A recorder error throws even after acceptance. A cancelled dialog hands over no file name.
    const int result = MessageService().ExecModal(form);
    if (!form.ErrorText().isEmpty()) throw EEngineError("Recording failed: " + form.ErrorText());
    // Without a microphone nothing was written: the target gets no name of a missing file.
    // The recorder's own name counts: it is the file that exists.
    const QString recorded = form.RecordedFile();
    if (result == QDialog::Accepted)
        HandOverCaptureFile(AppPanel, FFileNameTo, recorded.isEmpty() ? fileName : QFileInfo(recorded).fileName());
}

void TActionSound::Notify(TNotifyType aType, const QString&)
{
    if (aType == ntRecord) FreeMedia();
}

void TActionSound::FreeMedia() { FMedia.reset(); }

void TActionSound::GetDebuginfo(QStringList& list)
{
    const QString name = Name();
    if (FRecordSound) {
        list << "Record to file: " + name
             << "Send filename to " + (AppPanel ? AppPanel->GetActionValue(FFileNameTo, false) : QString());
    } else if (FSoundType >= 0 && FSoundType <= 3) {
        list << QString::fromLatin1(BuiltInSounds[FSoundType]);
    } else if (FSoundType == 4) {
        list << "Text to speach: " + name;
    } else if (FSoundType == 5) {
        list << "Play file: " + name;
    }
}

void RegisterActionSound() { RegisterPlainAction<TActionSound>(QStringLiteral("Sound")); }
