#include "actions/FRecord.h"

#include "engine/MainHost.h"
#include "engine/PelmoraClassesGlobals.h"
#include "engine/PelmoraUtilsImages.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QLabel>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

TRecordForm::TRecordForm(QWidget* parent) : QDialog(parent)
{
    setStyleSheet(QStringLiteral("background-color: black; color: white;"));
    auto* layout = new QVBoxLayout(this);
    lblInfo = new QLabel;
    btnStop = new QPushButton;
    layout->addWidget(lblInfo);
    layout->addWidget(btnStop, 0, Qt::AlignHCenter);
    SetStyledBackgroundColor(btnStop, Pelmora::MainColor);
    connect(btnStop, &QPushButton::clicked, this, &TRecordForm::btnStopClick);

    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        lblInfo->setText(QStringLiteral("Audio capturing divice not available"));
        return;
    }
    Mic = new QAudioInput(device, this);
    FRecorder = new QMediaRecorder(this);
    FSession.setAudioInput(Mic);
    FSession.setRecorder(FRecorder);
    lblInfo->setText(QStringLiteral("Initializing..."));
    btnStop->setText(QStringLiteral("Stop recording"));
}

TRecordForm::~TRecordForm() = default;

void TRecordForm::SetOutputFile(const QString& path)
{
    if (FRecorder) FRecorder->setOutputLocation(QUrl::fromLocalFile(path));
}

void TRecordForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (QWidget* host = MainHost().HostWidget()) setGeometry(host->window()->geometry());
    if (!FRecorder) return;
    FRecorder->record();
    lblInfo->setText(QStringLiteral("Recording..."));
}

void TRecordForm::btnStopClick()
{
    if (FRecorder) FRecorder->stop();
    accept();
}
