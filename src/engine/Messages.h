#pragma once

// Messages to the user. Every modal box, question, input prompt, file dialog, modal form and
// toast of the client goes through one replaceable message service, so that a test can
// capture what would have been shown and answer in place of a person.
//
// The free functions may be called from any thread: a call from a worker is handed to the
// main thread and waits there for the answer (a toast does not wait). While the application
// shuts down, or without an application object on a worker, nothing is shown and the
// neutral answer (No, Cancel, nothing picked) is returned.

#include <QPointer>
#include <QString>

class QDialog;
class QWidget;

enum class TMessageKind { mkError, mkWarning, mkInformation, mkConfirmation };
enum class TMessageButtons { mbOK, mbYesNo, mbOKCancel };
enum class TMessageAnswer { maOK, maCancel, maYes, maNo };

// One modal message box.
struct TMessageBox {
    TMessageKind kind = TMessageKind::mkError;
    TMessageButtons buttons = TMessageButtons::mbOK;
    QString title;  // the heading the caller gave (ReportError's title), empty for plain boxes
    QString text;   // the whole text shown in the box
};

// The service every box goes through. Called on the main thread only.
class TMessageService {
public:
    virtual ~TMessageService() = default;

    virtual TMessageAnswer MessageBox(const TMessageBox& box) = 0;
    // A line of input; false when cancelled (value unchanged then).
    virtual bool InputQuery(const QString& caption, const QString& prompt, QString& value) = 0;
    // Filters in the "Description|*.a;*.b|Other|*.c" form. Empty when cancelled.
    virtual QString OpenFileDialog(const QString& caption, const QString& filter) = 0;
    virtual QString SaveFileDialog(const QString& caption, const QString& filter,
                                   const QString& initialName, const QString& defaultExt,
                                   bool overwritePrompt) = 0;
    // Shows a dialog of the client's own modally; its result code.
    virtual int ExecModal(QDialog& form) = 0;
    // A transient note; returns at once.
    virtual void Toast(const QString& text) = 0;
};

// The answer of a box nobody answered: OK, No or Cancel.
TMessageAnswer NeutralAnswer(TMessageButtons buttons);

// The service in use: the window installs the one that shows boxes; without it every box
// takes its neutral answer.
TMessageService& MessageService();
// Installs a service (not owned) and returns the one it replaces; nullptr: none.
TMessageService* SetMessageService(TMessageService* service);

// The window that boxes are centred on and toasts are placed on (the main window); without
// one, the active window.
void SetMessageWindow(QWidget* window);
QWidget* MessageWindow();

// Messages longer than this are cut in the first box, with the offer to show them whole.
constexpr int MaxShownMessageLength = 300;

// Ends the progress overlay, then shows Title + CR LF + Message in an error box; a message
// over 300 characters is cut and the whole text is shown on request.
void ReportError(const QString& title, const QString& message);
// The same box as ReportError.
void Warning(const QString& title, const QString& message);
// A transient note on the main window.
void Toast(const QString& text);

// An information box with OK.
void ShowInformation(const QString& text);
// An error box with OK, the text as given.
void ShowErrorMessage(const QString& text);
// A confirmation with Yes and No; true on Yes.
bool AskYesNo(const QString& text);
// A line of input; true when confirmed (value holds the text).
bool InputQuery(const QString& caption, const QString& prompt, QString& value);
// A file-open dialog; the picked file or empty.
QString OpenFileDialog(const QString& filter, const QString& caption = QString());
// A file-save dialog; the chosen file or empty.
QString SaveFileDialog(const QString& filter, const QString& initialName, const QString& defaultExt,
                       bool overwritePrompt = true, const QString& caption = QString());
// Shows the dialog modally through the service; its result, QDialog::Rejected when refused.
int ShowModal(QDialog& form);

// "Images|*.jpg;*.png|All|*" -> "Images (*.jpg *.png);;All (*)", the form Qt's dialogs take.
QString FileFilterToQt(const QString& filter);
