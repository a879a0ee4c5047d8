#include "actions/AudioRecorder.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaRecorder>
#include <QMimeType>
#include <QTimer>
#include <QUrl>

TQtAudioRecorder::TQtAudioRecorder(QObject* parent) : IAudioRecorder(parent)
{
    FRecorder = new QMediaRecorder(this);
    FSession.setRecorder(FRecorder);
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (!device.isNull()) {
        FInput = new QAudioInput(device, this);
        FSession.setAudioInput(FInput);
    }
    connect(FRecorder, &QMediaRecorder::recorderStateChanged, this, [this](QMediaRecorder::RecorderState state) {
        if (state == QMediaRecorder::StoppedState) emit Stopped();
    });
    connect(FRecorder, &QMediaRecorder::errorOccurred, this,
            [this](QMediaRecorder::Error, const QString& text) { emit Failed(text); });
}

QMediaFormat::FileFormat TQtAudioRecorder::FileFormatFor(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (int f = QMediaFormat::UnspecifiedFormat + 1; f <= QMediaFormat::LastFileFormat; ++f) {
        const auto format = static_cast<QMediaFormat::FileFormat>(f);
        if (QMediaFormat(format).mimeType().suffixes().contains(suffix) ||
            QMediaFormat::fileFormatName(format).compare(suffix, Qt::CaseInsensitive) == 0)
            return format;
    }
    return QMediaFormat::UnspecifiedFormat;
}

void TQtAudioRecorder::SetOutputFile(const QString& path)
{
    FPath = path;
    // Without a container the recorder picks its own and adds that one's extension.
    FRecorder->setMediaFormat(QMediaFormat(FileFormatFor(path)));
    FRecorder->setOutputLocation(QUrl::fromLocalFile(path));
}

QMediaFormat TQtAudioRecorder::Format() const { return FRecorder->mediaFormat(); }

void TQtAudioRecorder::Start() { FRecorder->record(); }

void TQtAudioRecorder::Stop()
{
    if (FRecorder->recorderState() == QMediaRecorder::StoppedState) {
        QTimer::singleShot(0, this, &IAudioRecorder::Stopped);
        return;
    }
    FRecorder->stop();
}

QString TQtAudioRecorder::ActualFile() const
{
    const QUrl actual = FRecorder->actualLocation();
    return actual.isLocalFile() ? actual.toLocalFile() : FPath;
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
    if (recorderFactory()) return recorderFactory()();
    return std::make_unique<TQtAudioRecorder>();
}
