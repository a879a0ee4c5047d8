/*
 * Gives capture files their paths, clears old ones, writes pictures and hands file names to the
 * app's values; TCaptureWindow builds on these helpers. A window learns its action through
 * SetAction, stores through StorePicture, and on its first close runs the subclass's Closing and
 * then resumes the run after that action. FClosed keeps that close handling to one pass, and an
 * action destroyed first closes the window without resuming.
 */
#include "actions/CaptureWindow.h"

#include "engine/MainHost.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraUtilsImages.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/Messages.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <stdexcept>

QString CaptureFilePath(const QString& fileName) { return AppDataFile(QStringLiteral("Capture"), fileName); }

QString PrepareCaptureFile(const QString& fileName)
{
    const QString path = CaptureFilePath(fileName);
    // Removing the old file first means a later failed write leaves no file, so
    // HandOverCaptureFile refuses and the value keeps its old content.
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw EPathError(QStringLiteral("Cannot replace ") + path);
    return path;
}

bool SaveCapturePicture(const QImage& picture, const QString& path)
{
    if (picture.isNull()) return false;
    QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    // A file named "x.bmp" keeps BMP data when a writer exists, while an extension with no writer
    // gets PNG data under that same name.
    if (!QImageWriter::supportedImageFormats().contains(format)) format = "png";
    return picture.save(path, format.constData());
}

bool HandOverCaptureFile(TAppPanel* panel, const QString& target, const QString& fileName)
{
    // A null panel also gives false, leaving the value untouched.
    if (!panel || !QFileInfo::exists(CaptureFilePath(fileName))) return false;
    panel->SetActionValue(target, fileName);
    return true;
}

TCaptureWindow::TCaptureWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
}

void TCaptureWindow::SetAction(IAction* action)
{
    FAction = action;
    // Everything after this needs the cast to succeed: without a QObject, no destroyed connection
    // is made, no name is reported and closing resumes nothing.
    FActionObject = dynamic_cast<QObject*>(action);
    // An app unloaded under the window takes the window along, without resuming anything.
    if (FActionObject) connect(FActionObject, &QObject::destroyed, this, [this] {
        // Set before deletion so that a close arriving afterwards skips Closing and the resume.
        FClosed = true;
        deleteLater();
    });
}

void TCaptureWindow::HandOver() { HandOverCaptureFile(AppPanel, FileNameTo, FileName); }

void TCaptureWindow::StorePicture(const QImage& picture, int longestSide)
{
    try {
        // The file is prepared even for a null picture, so an earlier file of that name is removed
        // and HandOver finds none.
        const QString path = PrepareCaptureFile(FileName);
        if (!picture.isNull()) {
            if (!SaveCapturePicture(picture, path)) throw std::runtime_error(("Cannot write " + path).toStdString());
            // Scaling works on the file already written, so a write failure is reported before any
            // scaling is tried.
            if (longestSide > 0 && !ResizeImageFile(path, longestSide))
                throw std::runtime_error(("Cannot scale " + path).toStdString());
        }
        HandOver();
    } catch (const std::exception& e) {
        ReportFailure(e);
    }
    // Closes after success and after failure alike, and the close is what resumes the run.
    close();
}

void TCaptureWindow::ReportFailure(const std::exception& e)
{
    // FAction is read only while FActionObject still points to a living object; otherwise the name
    // is left empty.
    ReportError("Error in action " + (FActionObject ? FAction->GetName() : QString()), QString::fromUtf8(e.what()));
}

void TCaptureWindow::CoverMainWindow()
{
    if (QWidget* host = MainHost().HostWidget()) setGeometry(host->window()->geometry());
}

void TCaptureWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // FormShow runs on the first showing only, not when the window is shown again.
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TCaptureWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (FClosed) return;
    FClosed = true;
    Closing();
    // Closing has already run; only the resume is skipped when the panel or the action is gone.
    if (!AppPanel || !FActionObject) return;
    try {
        // A throwing resume is reported under the action's name instead of leaving the event
        // handler.
        AppPanel->ResumeAfter(FAction);
    } catch (const std::exception& e) {
        ReportFailure(e);
    }
}
