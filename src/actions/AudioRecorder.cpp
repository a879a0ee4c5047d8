/*
 * Wraps the media module's recorder so that a module that cannot load leaves a recorder without
 * input that reports why, and keeps a replaceable factory for new recorders. The requested path is
 * remembered so ActualFile has an answer even when the recorder gives none.
 */
#include "actions/AudioRecorder.h"

#include "engine/MediaModule.h"

#include <QTimer>

TQtAudioRecorder::TQtAudioRecorder(QObject* parent) : IAudioRecorder(parent)
{
    // When no module comes back, FLoadError holds the reason, FRecorder stays null and every
    // method below takes its fallback.
    const TMediaModule* module = MediaModule(FLoadError);
    if (!module) return;
    // The recorder calls back on this thread, into this object only while it lives (it owns
    // the recorder).
    FRecorder.reset(module->NewRecorder({[this] { emit Stopped(); }, [this](const QString& text) { emit Failed(text); }}));
}

TQtAudioRecorder::~TQtAudioRecorder() = default;

bool TQtAudioRecorder::HasInput() const { return FRecorder && FRecorder->HasInput(); }

void TQtAudioRecorder::SetOutputFile(const QString& path)
{
    FPath = path;
    if (FRecorder) FRecorder->SetOutputFile(path);
}

QString TQtAudioRecorder::Format() const { return FRecorder ? FRecorder->FileFormat() : QString(); }

void TQtAudioRecorder::Start()
{
    if (FRecorder) FRecorder->Start();
}

void TQtAudioRecorder::Stop()
{
    if (FRecorder) return FRecorder->Stop();
    // Queued rather than emitted here, so Stopped reaches listeners only after Stop has returned.
    QTimer::singleShot(0, this, &IAudioRecorder::Stopped);
}

QString TQtAudioRecorder::ActualFile() const
{
    const QString actual = FRecorder ? FRecorder->ActualFile() : QString();
    // A recorder that reports no file, or no recorder at all, yields the path last set.
    return actual.isEmpty() ? FPath : actual;
}

namespace {
TAudioRecorderFactory& recorderFactory()
{
    static TAudioRecorderFactory factory;
    return factory;
}
}  // namespace

void SetAudioRecorderFactory(TAudioRecorderFactory factory) { recorderFactory() = std::move(factory); }

std::unique_ptr<IAudioRecorder> NewAudioRecorder()
{
    // An empty factory, whether never set or reset with an empty function, gives the Qt recorder.
    if (recorderFactory()) return recorderFactory()();
    return std::make_unique<TQtAudioRecorder>();
}
