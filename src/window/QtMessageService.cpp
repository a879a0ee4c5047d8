/*
 * Implements the message service with Qt dialogs, each one parented to MessageWindow(). MessageBox
 * and ExecModal first call CheckGuiThread, and off the GUI thread they return NeutralAnswer or
 * QDialog::Rejected without showing anything. InputQuery and the two file dialogs make no such
 * check. The two helpers in the anonymous namespace turn a TMessageKind into the icon and the
 * caption of a message box. Toast places a TToast on the window, and that note deletes itself when
 * its timer fires.
 */
#include "window/QtMessageService.h"

#include "engine/GuiThread.h"
#include "engine/PelmoraControls.h"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>

namespace {

// Maps each message kind to a QMessageBox icon. A value outside the four cases falls out of the
// switch and gets NoIcon.
QMessageBox::Icon IconOf(TMessageKind kind)
{
    switch (kind) {
    case TMessageKind::mkError: return QMessageBox::Critical;
    case TMessageKind::mkWarning: return QMessageBox::Warning;
    case TMessageKind::mkInformation: return QMessageBox::Information;
    case TMessageKind::mkConfirmation: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// Gives the title-bar caption for a kind. A value outside the four cases gets an empty caption.
QString CaptionOf(TMessageKind kind)
{
    switch (kind) {
    case TMessageKind::mkError: return QStringLiteral("Error");
    case TMessageKind::mkWarning: return QStringLiteral("Warning");
    case TMessageKind::mkInformation: return QStringLiteral("Information");
    case TMessageKind::mkConfirmation: return QStringLiteral("Confirm");
    }
    return QString();
}

}  // namespace

TMessageAnswer TQtMessageService::MessageBox(const TMessageBox& box)
{
    // Off the GUI thread no box is built; the caller gets NeutralAnswer for the requested buttons.
    if (!CheckGuiThread("A message box")) return NeutralAnswer(box.buttons);
    // The box starts with no buttons, and the switch below adds the set that box.buttons asks for.
    QMessageBox mb(IconOf(box.kind), CaptionOf(box.kind), box.text, QMessageBox::NoButton,
                   MessageWindow());
    switch (box.buttons) {
    case TMessageButtons::mbOK: mb.setStandardButtons(QMessageBox::Ok); break;
    case TMessageButtons::mbYesNo: mb.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case TMessageButtons::mbOKCancel: mb.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    }
    // Maps the clicked standard button back to a TMessageAnswer.
    switch (mb.exec()) {
    case QMessageBox::Ok: return TMessageAnswer::maOK;
    case QMessageBox::Yes: return TMessageAnswer::maYes;
    case QMessageBox::No: return TMessageAnswer::maNo;
    // Any other result, such as Cancel, maps to maNo for a Yes/No box and to maCancel for every
    // other box.
    default: return box.buttons == TMessageButtons::mbYesNo ? TMessageAnswer::maNo : TMessageAnswer::maCancel;
    }
}

// value is both input and output. It seeds the line edit and is overwritten only when the dialog
// is accepted. On cancel it keeps its old text and false is returned.
bool TQtMessageService::InputQuery(const QString& caption, const QString& prompt, QString& value)
{
    bool ok = false;
    const QString text =
        QInputDialog::getText(MessageWindow(), caption, prompt, QLineEdit::Normal, value, &ok);
    if (ok) value = text;
    return ok;
}

// Returns the chosen path, or an empty string when the dialog is cancelled.
QString TQtMessageService::OpenFileDialog(const QString& caption, const QString& filter)
{
    return QFileDialog::getOpenFileName(MessageWindow(), caption, QString(), FileFilterToQt(filter));
}

QString TQtMessageService::SaveFileDialog(const QString& caption, const QString& filter,
                                          const QString& initialName, const QString& defaultExt,
                                          bool overwritePrompt)
{
    // A dialog object is used here instead of a static helper, so that the default suffix and the
    // overwrite option can be set before exec.
    QFileDialog dialog(MessageWindow(), caption, QString(), FileFilterToQt(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A name typed without an extension gets defaultExt appended.
    dialog.setDefaultSuffix(defaultExt);
    // The overwrite question is turned off exactly when overwritePrompt is false.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !overwritePrompt);
    if (!initialName.isEmpty()) dialog.selectFile(initialName);
    // Cancelling, or accepting with no file selected, yields an empty string; otherwise the first
    // selected path is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().constFirst();
}

int TQtMessageService::ExecModal(QDialog& form)
{
    // Off the GUI thread the form is not shown and the call reports Rejected.
    if (!CheckGuiThread("A modal form")) return QDialog::Rejected;
    return form.exec();
}

void TQtMessageService::Toast(const QString& text)
{
    QWidget* window = MessageWindow();
    if (!window) return;  // a note needs a form to sit on
    // The note is a child of the window, so it shares the window's lifetime if its timer never
    // fires.
    auto* toast = new TToast(window);
    // The note is used once: it goes when it has hidden itself.
    QObject::connect(toast->timer(), &QTimer::timeout, toast, &QObject::deleteLater);
    toast->Init(text);
}
