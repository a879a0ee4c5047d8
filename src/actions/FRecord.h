#pragma once

// The recording window: captures audio from the default microphone into a file until the
// user stops it. Without a microphone it says so and only offers to close.

#include <QDialog>
#include <QMediaCaptureSession>
#include <memory>

class QAudioInput;
class QLabel;
class QMediaRecorder;
class QPushButton;

class TRecordForm : public QDialog {
    Q_OBJECT
public:
    explicit TRecordForm(QWidget* parent = nullptr);
    ~TRecordForm() override;

    QLabel* lblInfo;
    QPushButton* btnStop;
    QAudioInput* Mic = nullptr;  // none without a capture device

    void SetOutputFile(const QString& path);
    void btnStopClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QMediaCaptureSession FSession;
    QMediaRecorder* FRecorder = nullptr;
};
