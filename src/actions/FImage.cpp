#include "actions/FImage.h"

#include "engine/PelmoraControls.h"
#include "engine/Messages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <stdexcept>

namespace {
constexpr int ShutterSize = 56;
}

// Sets up the camera window: the camera view, a bottom panel with two clickable labels and a round
// shutter, and a camera feed whose frames replace FPicture. On first show it covers the main
// window and starts the camera; the shutter and "From file" both stop it and store through the
// base window, which closes and resumes the run. The camera is released on close and again on
// destruction.
TImageForm::TImageForm(QWidget* parent, const QList<TCameraDevice>& cameras) : TCaptureWindow(parent)
{
    setWindowTitle("Camera");
    resize(334, 438);
    imgCamera = AddCameraView(this);
    imgCamera->setStyleSheet("background-color: black; color: white;");

    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    // The 56 px shutter plus 8 px above and below gives a 72 px panel.
    Panel1->setFixedHeight(ShutterSize + 16);
    layout()->addWidget(Panel1);
    auto* bottom = new QHBoxLayout(Panel1);
    Label1 = new TClickableImage("Cancel", Panel1);
    Label1->setObjectName("Label1");
    Label2 = new TClickableImage("From file", Panel1);
    Label2->setObjectName("Label2");
    for (QLabel* l : {static_cast<QLabel*>(Label1), static_cast<QLabel*>(Label2)}) {
        l->setStyleSheet("color: #00008B;");
        l->setCursor(Qt::PointingHandCursor);
    }
    bottom->addWidget(Label1, 0, Qt::AlignLeft | Qt::AlignVCenter);
    bottom->addWidget(Label2, 0, Qt::AlignRight | Qt::AlignVCenter);
    // The shutter floats in the middle of the panel, whatever the labels' widths.
    Circle1 = new QPushButton(Panel1);
    Circle1->setObjectName("Circle1");
    Circle1->setFixedSize(ShutterSize, ShutterSize);
    // A radius of half the side turns the square button into a circle: 28 px for 56.
    Circle1->setStyleSheet(QStringLiteral("background-color: crimson; border-radius: %1px;").arg(ShutterSize / 2));
    connect(Circle1, &QPushButton::clicked, this, &TImageForm::Circle1Click);
    connect(Label1, &TClickableImage::clicked, this, &TImageForm::Label1Click);
    connect(Label2, &TClickableImage::clicked, this, &TImageForm::Label2Click);

    FCamera = new TCameraFeed(this, cameras);
    connect(FCamera, &TCameraFeed::FrameArrived, this, &TImageForm::FrameArrived);
    connect(FCamera, &TCameraFeed::CameraError, imgCamera, &QLabel::setText);
    // Without a camera the view shows the feed's reason, and the shutter does nothing until a
    // picture exists.
    if (!FCamera->HasCamera()) imgCamera->setText(FCamera->Unavailable());
}

// Released here as well, so a window destroyed without a close event still frees the camera.
TImageForm::~TImageForm() { FCamera->Release(); }

QObject* TImageForm::VideoSink() const { return FCamera->VideoSink(); }

void TImageForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The shutter is not in the panel's layout, so it is centred by hand on every resize.
    Circle1->move((Panel1->width() - Circle1->width()) / 2, (Panel1->height() - Circle1->height()) / 2);
    ShowPicture();
}

void TImageForm::FormShow()
{
    CoverMainWindow();
    StartCamera();
}

void TImageForm::StartCamera()
{
    // Stopped first, so a restart after a cancelled file pick begins from a stopped feed.
    FCamera->Stop();
    FCamera->Start(FrontCamera ? TCameraPosition::Front : TCameraPosition::Back);
}

void TImageForm::FrameArrived(const QImage& frame)
{
    FPicture = frame;
    ShowPicture();
}

void TImageForm::ShowPicture()
{
    if (FPicture.isNull()) return;
    ShowCameraPicture(imgCamera, FPicture);
}

void TImageForm::Circle1Click()
{
    // Nothing to take before the camera delivered a picture.
    if (FPicture.isNull()) return;
    FCamera->Stop();
    // Only the shutter scales to ImgWidth; 0 keeps the frame at its own size.
    StorePicture(FPicture, ImgWidth);
}

void TImageForm::Label1Click()
{
    FCamera->Stop();
    close();
}

void TImageForm::Label2Click()
{
    FCamera->Stop();
    const QString picked = OpenFileDialog(QString::fromLatin1(ImageFilter));
    if (picked.isEmpty()) {
        // A cancelled pick restarts the camera and keeps the window open.
        StartCamera();
        return;
    }
    const QImage picture(picked);
    if (picture.isNull()) {
        // An unreadable file is reported, but the window stays open with the camera restarted.
        ReportFailure(std::runtime_error(("Cannot read picture " + picked).toStdString()));
        StartCamera();
        return;
    }
    FPicture = picture;
    ShowPicture();
    // No longest side is passed, so the picked picture is stored at its own size.
    StorePicture(FPicture);
}

void TImageForm::Closing() { FCamera->Release(); }
