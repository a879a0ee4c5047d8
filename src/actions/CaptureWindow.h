#pragma once

// The "capture" folder of the app's data, where photos, signatures, picked and pasted pictures
// go, and the base of the windows that fill it. A capture window is application-modal but
// does not block: the run waits at the action that opened it, and closing the window (any
// way) resumes the run at the action after that one.

#include <QPointer>
#include <QString>
#include <QWidget>

class IAction;
class QImage;
class TAppPanel;

// The capture file of a bare name; EPathError for a name that would leave the folder.
QString CaptureFilePath(const QString& fileName);
// The capture file made ready: its folder exists and no earlier file of that name is left.
// Throws EPathError like CaptureFilePath, or when the old file cannot be removed.
QString PrepareCaptureFile(const QString& fileName);
// Writes the picture in the format the file's extension names (PNG when the extension names
// none that can be written); false when nothing was written.
bool SaveCapturePicture(const QImage& picture, const QString& path);
// Gives the file name (without folder) to the value named target, only when the capture file
// exists; whether it did.
bool HandOverCaptureFile(TAppPanel* panel, const QString& target, const QString& fileName);

class TCaptureWindow : public QWidget {
    Q_OBJECT
public:
    explicit TCaptureWindow(QWidget* parent = nullptr);

    QString FileName;
    QString FileNameTo;
    QPointer<TAppPanel> AppPanel;

    // The action whose run the window resumes; the window goes with it.
    void SetAction(IAction* action);

protected:
    // Gives the capture file's name to FileNameTo (when the file exists).
    void HandOver();
    // Writes the picture to the capture file (nothing for a null picture), scaled to the
    // longest side when above 0, hands it over and closes; a failure is reported first.
    void StorePicture(const QImage& picture, int longestSide = 0);
    // Reports a failure as the run loop would, under the action's name.
    void ReportFailure(const std::exception& e);
    // Covers the main window.
    void CoverMainWindow();
    // The first showing.
    virtual void FormShow() {}
    // The window's own clean-up when it closes, before the run resumes.
    virtual void Closing() {}

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    IAction* FAction = nullptr;
    QPointer<QObject> FActionObject;
    bool FShown = false;
    bool FClosed = false;
};
