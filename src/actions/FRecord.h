#pragma once

// The recording window: captures audio from the default microphone into a file until the
// user stops it, and closes once the recorder has finished the file. Without a microphone it
// says so and only offers to close.

#include <QDialog>
#include <memory>

class IAudioRecorder;
class QLabel;
class QPushButton;

class TRecordForm : public QDialog {
    Q_OBJECT
public:
    explicit TRecordForm(QWidget* parent = nullptr);
    ~TRecordForm() override;

    QLabel* lblInfo;
    QPushButton* btnStop;

    // False without a capture device.
    bool HasMic() const;
    void SetOutputFile(const QString& path);
    void btnStopClick();
    // The file the recorder wrote, once the form has closed.
    QString RecordedFile() const;
    // The recorder's last error; empty when it reported none.
    QString ErrorText() const { return FError; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<IAudioRecorder> FRecorder;
    bool FStopping = false;
    QString FError;
};
