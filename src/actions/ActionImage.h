#pragma once

// The image action (kind "LImage"): puts a picture into the "capture" folder under the named
// file and hands the file name to another value. The picture is a photo from the camera, a
// signature drawn in the signature window, a picked image file, the clipboard's picture, or
// the signature drawn in a signature input. The two windows keep the run waiting at this
// action and resume it at the next one when they close.

#include "engine/PelmoraClasses.h"

class TActionImage : public TPlainAction {
    Q_OBJECT
public:
    enum TImageOperation { ioPhoto = 0, ioSignature = 1, ioPickFile = 2, ioClipboard = 3, ioInputSignature = 4 };

    explicit TActionImage(QObject* parent = nullptr);

    bool FUseActionValue = false;
    QString FActionValue;
    QString FStaticValue;
    QString FExtension;
    QString FFileNameTo;
    QString FInputAction;
    qint32 FWidth = 0;
    bool FFrontCamera = false;
    qint32 FOperation = ioPhoto;
    QString FileName;

    void Init(const QStringList& properties);
    TFlowAction Execute(bool background) override;
    int GetImageIndex() override { return 16; }
    void GetDebuginfo(QStringList& list) override;

private:
    // The bare name of the value or the fixed name, with the extension; EPathError for one
    // that would leave the capture folder.
    QString CaptureName();
    // A capture window for this run, not shown yet.
    template <class T>
    T* OpenWindow();
    void PickFile();
    void FromClipboard();
    void FromInputSignature();
};

void RegisterActionImage();
