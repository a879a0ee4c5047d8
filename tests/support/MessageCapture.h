#pragma once

// A message service for tests: records every box, prompt, dialog, modal form and toast that
// the client would show, and answers questions from a queue of scripted answers, so no test
// ever waits for a person. It installs itself for its lifetime and restores the previous
// service when it goes.
//
//   MessageCapture messages;
//   messages.answerYes();                 // the next question is answered Yes
//   ... run the code ...
//   EXPECT_EQ(messages.last().text, "Error in action A\r\nboom");
//
// Boxes with OK only take no answer. A question with no scripted answer left gets the
// neutral one (No, Cancel, nothing typed or picked, form rejected). An answer that does not
// fit the question (text for a Yes/No box, ...) fails the test.

#include "engine/Messages.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

class QDialog;

enum class TCaptureKind {
    ckError,         // error box (ReportError, Warning, ShowErrorMessage)
    ckWarning,       // warning box
    ckInformation,   // information box
    ckConfirmation,  // question
    ckInput,         // input prompt: title = caption, text = prompt
    ckOpenFile,      // file-open dialog: title = caption, text = filter
    ckSaveFile,      // file-save dialog: title = caption, text = filter
    ckForm,          // modal form: title = window title, text = object name
    ckToast          // toast: text
};

struct TCapturedMessage {
    TCaptureKind kind;
    QString title;
    QString text;
    TMessageButtons buttons = TMessageButtons::mbOK;
};

class MessageCapture : public TMessageService {
public:
    MessageCapture();
    ~MessageCapture() override;
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    // Scripted answers, taken in order by the questions, prompts, dialogs and forms.
    void answerYes();
    void answerNo();
    void answerOK();
    void answerCancel();                 // any question, prompt, dialog (cancelled) or form (rejected)
    void answerText(const QString& text);  // an input prompt confirmed with this text
    void answerFile(const QString& path);  // a file dialog picking this file
    void answerForm(std::function<int(QDialog&)> handler);  // handles a modal form, returns its result
    int pendingAnswers() const;

    QList<TCapturedMessage> messages() const;
    int count() const;
    int count(TCaptureKind kind) const;
    TCapturedMessage last() const;  // fails the test when nothing was captured
    QStringList texts() const;
    void clear();

    // TMessageService
    TMessageAnswer MessageBox(const TMessageBox& box) override;
    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;
    QString OpenFileDialog(const QString& caption, const QString& filter) override;
    QString SaveFileDialog(const QString& caption, const QString& filter, const QString& initialName,
                           const QString& defaultExt, bool overwritePrompt) override;
    int ExecModal(QDialog& form) override;
    void Toast(const QString& text) override;

private:
    enum class AnswerKind { Yes, No, OK, Cancel, Text, File, Form };
    struct Answer {
        AnswerKind kind;
        QString text;
        std::function<int(QDialog&)> form;
    };

    void record(TCaptureKind kind, const QString& title, const QString& text,
                TMessageButtons buttons = TMessageButtons::mbOK);
    std::optional<Answer> take();
    void push(Answer a);

    mutable QMutex FLock;
    QList<TCapturedMessage> FMessages;
    std::deque<Answer> FAnswers;
    TMessageService* FPrevious;
};

// A capture that runs whileAsked while the question with that text is open, as a person takes
// their time to answer, then answers it Yes.
class AnsweringLater : public MessageCapture {
public:
    AnsweringLater(QString question, std::function<void()> whileAsked);
    TMessageAnswer MessageBox(const TMessageBox& box) override;

private:
    QString FQuestion;
    std::function<void()> FWhileAsked;
};
