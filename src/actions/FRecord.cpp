#include "actions/FRecord.h"

#include "actions/AudioRecorder.h"
#include "engine/MainHost.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraUtilsImages.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Sets up a dialog for one recording, with its recorder taken from the factory; recording starts
// when the dialog is shown and the stop button asks for it to end. The dialog accepts only after a
// stop request, once the recorder reports Stopped or Failed. With no input the dialog is just a
// message with a Close button.
TRecordForm::TRecordForm(QWidget* parent) : QDialog(parent), FRecorder(NewAudioRecorder())
{
    setStyleSheet(QStringLiteral("background-color: black; color: white;"));
    auto* layout = new QVBoxLayout(this);
    lblInfo = new QLabel;
    btnStop = new QPushButton;
    layout->addWidget(lblInfo);
    layout->addWidget(btnStop, 0, Qt::AlignHCenter);
    SetStyledBackgroundColor(btnStop, Pelmora::MainColor);
    connect(btnStop, &QPushButton::clicked, this, &TRecordForm::btnStopClick);
    connect(FRecorder.get(), &IAudioRecorder::Failed, this, [this](const QString& error) {
        FError = error;
        lblInfo->setText(error);
        // A failure before the stop request is only shown; the window stays open until the button
        // is pressed.
        if (FStopping) accept();
    });
    // The file is complete only now; the window closes with it.
    connect(FRecorder.get(), &IAudioRecorder::Stopped, this, [this] {
        if (FStopping) accept();
    });

    if (!FRecorder->HasInput()) {
        // A recorder that cannot be made is a failed recording, not a missing microphone.
        FError = FRecorder->LoadError();
        // The fixed text is used only when the recorder gives no reason.
        lblInfo->setText(FError.isEmpty() ? QStringLiteral("Audio capturing divice not available") : FError);
        btnStop->setText(QStringLiteral("Close"));
        return;
    }
    lblInfo->setText(QStringLiteral("Initializing..."));
    btnStop->setText(QStringLiteral("Stop recording"));
}

TRecordForm::~TRecordForm() = default;

bool TRecordForm::HasMic() const { return FRecorder->HasInput(); }

void TRecordForm::SetOutputFile(const QString& path)
{
    // Without input the path is ignored, and RecordedFile stays empty.
    if (FRecorder->HasInput()) FRecorder->SetOutputFile(path);
}

QString TRecordForm::RecordedFile() const { return FRecorder->HasInput() ? FRecorder->ActualFile() : QString(); }

void TRecordForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Covers the main window on every showing.
    if (QWidget* host = MainHost().HostWidget()) setGeometry(host->window()->geometry());
    if (!FRecorder->HasInput()) return;
    FRecorder->Start();
    // A failure reported during Start keeps its text on the label.
    if (FError.isEmpty()) lblInfo->setText(QStringLiteral("Recording..."));
}

void TRecordForm::btnStopClick()
{
    if (!FRecorder->HasInput()) {
        // The message-only mode closes at once.
        accept();
        return;
    }
    // A second click is ignored, and the button is disabled as well.
    if (FStopping) return;
    FStopping = true;
    btnStop->setEnabled(false);
    FRecorder->Stop();
}
