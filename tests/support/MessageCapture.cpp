/*
 * Captures the program's message boxes, prompts, file dialogs, modal forms and toasts for tests.
 * Construction installs this object with SetMessageService, and destruction installs again
 * whatever that call returned. Each call is recorded under FLock. Tests queue answers beforehand;
 * each interactive call takes the oldest queued answer, gives a neutral result when none is left,
 * and fails the test when the answer does not fit. AnsweringLater queues one yes and runs a
 * callback once when a given question is asked.
 */
#include "support/MessageCapture.h"

#include "engine/GuiThread.h"

#include <QDialog>
#include <algorithm>
#include <utility>
#include <gtest/gtest.h>

MessageCapture::MessageCapture() : FPrevious(SetMessageService(this)) {}

MessageCapture::~MessageCapture() { SetMessageService(FPrevious); }

// Answers form a first-in first-out queue. Each interactive call takes the front one whatever its
// kind, so an answer that does not fit is used up as well.
void MessageCapture::push(Answer a)
{
    QMutexLocker l(&FLock);
    FAnswers.push_back(std::move(a));
}

void MessageCapture::answerYes() { push({AnswerKind::Yes, {}, {}}); }
void MessageCapture::answerNo() { push({AnswerKind::No, {}, {}}); }
void MessageCapture::answerOK() { push({AnswerKind::OK, {}, {}}); }
void MessageCapture::answerCancel() { push({AnswerKind::Cancel, {}, {}}); }
void MessageCapture::answerText(const QString& text) { push({AnswerKind::Text, text, {}}); }
void MessageCapture::answerFile(const QString& path) { push({AnswerKind::File, path, {}}); }
void MessageCapture::answerForm(std::function<int(QDialog&)> handler)
{
    push({AnswerKind::Form, {}, std::move(handler)});
}

// Zero at the end of a test shows every scripted answer was taken.
int MessageCapture::pendingAnswers() const
{
    QMutexLocker l(&FLock);
    return int(FAnswers.size());
}

QList<TCapturedMessage> MessageCapture::messages() const
{
    QMutexLocker l(&FLock);
    return FMessages;
}

int MessageCapture::count() const
{
    QMutexLocker l(&FLock);
    return int(FMessages.size());
}

int MessageCapture::count(TCaptureKind kind) const
{
    QMutexLocker l(&FLock);
    return int(std::count_if(FMessages.begin(), FMessages.end(),
                             [kind](const TCapturedMessage& m) { return m.kind == kind; }));
}

TCapturedMessage MessageCapture::last() const
{
    QMutexLocker l(&FLock);
    if (FMessages.isEmpty()) {
        // On an empty list the test fails, but an empty error message is returned so the caller
        // can go on.
        ADD_FAILURE() << "no message was shown";
        return {TCaptureKind::ckError, {}, {}};
    }
    return FMessages.last();
}

QStringList MessageCapture::texts() const
{
    QMutexLocker l(&FLock);
    QStringList out;
    for (const TCapturedMessage& m : FMessages) out << m.text;
    return out;
}

// Only the recorded messages go; queued answers stay.
void MessageCapture::clear()
{
    QMutexLocker l(&FLock);
    FMessages.clear();
}

void MessageCapture::record(TCaptureKind kind, const QString& title, const QString& text,
                            TMessageButtons buttons)
{
    // It stands for the window's boxes and forms, which only the main thread may build.
    CheckGuiThread("A message box or form");
    // The thread check runs before the lock is taken.
    QMutexLocker l(&FLock);
    FMessages.append({kind, title, text, buttons});
}

std::optional<MessageCapture::Answer> MessageCapture::take()
{
    QMutexLocker l(&FLock);
    if (FAnswers.empty()) return std::nullopt;
    Answer a = std::move(FAnswers.front());
    FAnswers.pop_front();
    return a;
}

namespace {
TCaptureKind CaptureKindOf(TMessageKind kind)
{
    switch (kind) {
    case TMessageKind::mkError: return TCaptureKind::ckError;
    case TMessageKind::mkWarning: return TCaptureKind::ckWarning;
    case TMessageKind::mkInformation: return TCaptureKind::ckInformation;
    case TMessageKind::mkConfirmation: return TCaptureKind::ckConfirmation;
    }
    // Reached only for a value outside the four enumerators.
    return TCaptureKind::ckError;
}
}  // namespace

TMessageAnswer MessageCapture::MessageBox(const TMessageBox& box)
{
    record(CaptureKindOf(box.kind), box.title, box.text, box.buttons);
    // Boxes with only OK take no answer from the queue, so a queued answer waits for the next
    // call.
    if (box.buttons == TMessageButtons::mbOK) return TMessageAnswer::maOK;
    const bool yesNo = box.buttons == TMessageButtons::mbYesNo;
    // Yes/No boxes fall back to No, every other button set to Cancel.
    const TMessageAnswer neutral = yesNo ? TMessageAnswer::maNo : TMessageAnswer::maCancel;
    const std::optional<Answer> a = take();
    if (!a) return neutral;
    switch (a->kind) {
    case AnswerKind::Yes:
        if (yesNo) return TMessageAnswer::maYes;
        break;
    case AnswerKind::No:
        if (yesNo) return TMessageAnswer::maNo;
        break;
    case AnswerKind::OK:
        if (!yesNo) return TMessageAnswer::maOK;
        break;
    // Cancel fits every box and gives the neutral answer.
    case AnswerKind::Cancel: return neutral;
    default: break;
    }
    // For example, Yes to a box that is not Yes/No, OK to a Yes/No box, or a text, file or form
    // answer.
    ADD_FAILURE() << "scripted answer does not fit the box: " << box.text.toStdString();
    return neutral;
}

bool MessageCapture::InputQuery(const QString& caption, const QString& prompt, QString& value)
{
    record(TCaptureKind::ckInput, caption, prompt);
    const std::optional<Answer> a = take();
    // With no answer or a Cancel, value is left as it was.
    if (!a || a->kind == AnswerKind::Cancel) return false;
    if (a->kind != AnswerKind::Text) {
        ADD_FAILURE() << "scripted answer does not fit the input prompt: " << prompt.toStdString();
        return false;
    }
    value = a->text;
    return true;
}

QString MessageCapture::OpenFileDialog(const QString& caption, const QString& filter)
{
    record(TCaptureKind::ckOpenFile, caption, filter);
    const std::optional<Answer> a = take();
    if (!a || a->kind == AnswerKind::Cancel) return QString();
    if (a->kind != AnswerKind::File) {
        ADD_FAILURE() << "scripted answer does not fit the open dialog";
        return QString();
    }
    return a->text;
}

QString MessageCapture::SaveFileDialog(const QString& caption, const QString& filter,
                                       const QString& initialName, const QString& defaultExt,
                                       bool overwritePrompt)
{
    (void)initialName;
    (void)defaultExt;
    (void)overwritePrompt;
    // Only the caption and filter are recorded; the name, extension and overwrite flag play no
    // part.
    record(TCaptureKind::ckSaveFile, caption, filter);
    const std::optional<Answer> a = take();
    if (!a || a->kind == AnswerKind::Cancel) return QString();
    if (a->kind != AnswerKind::File) {
        ADD_FAILURE() << "scripted answer does not fit the save dialog";
        return QString();
    }
    return a->text;
}

int MessageCapture::ExecModal(QDialog& form)
{
    // The form's object name takes the text slot of the record.
    record(TCaptureKind::ckForm, form.windowTitle(), form.objectName());
    const std::optional<Answer> a = take();
    if (!a || a->kind == AnswerKind::Cancel) return QDialog::Rejected;
    if (a->kind != AnswerKind::Form || !a->form) {
        ADD_FAILURE() << "scripted answer does not fit the modal form";
        return QDialog::Rejected;
    }
    // The handler may fill in or inspect the form, and its return value, such as
    // QDialog::Accepted, becomes the result.
    return a->form(form);
}

// Toasts are only recorded and never take an answer.
void MessageCapture::Toast(const QString& text) { record(TCaptureKind::ckToast, QString(), text); }

AnsweringLater::AnsweringLater(QString question, std::function<void()> whileAsked)
    : FQuestion(std::move(question)), FWhileAsked(std::move(whileAsked))
{
    // The yes answers the question, unless answers queued earlier are taken first.
    answerYes();
}

TMessageAnswer AnsweringLater::MessageBox(const TMessageBox& box)
{
    // The callback is cleared before it runs, so it runs at most once, even if it leads to the
    // same question again; the box is then answered from the queue as usual.
    if (box.text == FQuestion && FWhileAsked) std::exchange(FWhileAsked, nullptr)();
    return MessageCapture::MessageBox(box);
}
