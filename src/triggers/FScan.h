#pragma once

// The camera scan form: shows the live camera picture, decodes every fourth frame on a pool
// thread and hands the first code found to the action that opened it, then lets the run go
// on after that action. Cancel stops the run.

#include "engine/PelmoraClassesGlobals.h"

#include "triggers/CameraFeed.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

class QLabel;

// Reads the first barcode of a picture (every format the decoder knows); empty when none, and
// when the decoder's module cannot be loaded (the scan form says so). Safe to call from several
// threads at once.
class TBarcodeDecoder {
public:
    QString Decode(const QImage& image) const;
    // The same on 8-bit grey pixels.
    QString DecodeGrey(const uchar* pixels, int width, int height, int bytesPerLine) const;
};

class TScanForm : public QWidget {
    Q_OBJECT
public:
    // The back camera of the list, else the default one; with none the form says so. Frames
    // can be fed through VideoSink() either way.
    explicit TScanForm(QWidget* parent = nullptr, const QList<TCameraDevice>& cameras = AvailableCameras());
    ~TScanForm() override;

    QLabel* imgCamera = nullptr;
    QWidget* Panel1 = nullptr;
    QLabel* lblCancel = nullptr;
    bool FScanInProgress = false;
    int FFrameTake = 0;
    bool FBarcodeRead = false;
    TInterfaceRef<IAction> resultAction;

    // The QVideoSink the camera delivers its frames to.
    QObject* VideoSink() const { return FCameraComponent->VideoSink(); }
    // Decodes started so far.
    int DecodesStarted() const { return FDecodesStarted; }
    // What a decode task runs on its copy of the picture (the zxing decoder unless replaced).
    void SetDecoder(std::function<QString(const QImage&)> decode);

    // Takes the main window's place and starts the camera.
    void FormShow();
    void lblCancelClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ProcessFrame(const QImage& image);
    void DecodeDone(const QString& code);
    void BarcodeFound(const QString& code);
    void StopCamera();

    TCameraFeed* FCameraComponent = nullptr;
    std::shared_ptr<const TBarcodeDecoder> FScanManager;
    std::function<QString(const QImage&)> FDecode;
    int FDecodesStarted = 0;
    bool FShown = false;
    bool FClosed = false;
};

// Opens the scan form for the action that receives the code; the caller's run waits.
void ShowScanForm(IAction* receiver);

// Lets the input elements scan: their typed and camera codes go through SetScannedBarcode.
void RegisterScanServices();
