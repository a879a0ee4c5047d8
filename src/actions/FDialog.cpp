/*
 * Builds the message box in code: four hidden pictures beside a wrapping label, two buttons below,
 * and key handlers that take over from the buttons. ShowDialog fills a fresh form for one kind,
 * showing one picture and setting the captions, then runs it through ShowModal. A keyboard choice
 * goes through mr: it is set when the key goes down and acted on when the key comes up.
 */
#include "actions/FDialog.h"

#include "engine/Messages.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Every picture starts hidden; ShowDialog shows at most one, and hidden labels take no room in the
// row.
QLabel* Picture(QWidget* parent, QStyle::StandardPixmap which, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFixedSize(64, 64);
    l->setPixmap(parent->style()->standardIcon(which).pixmap(64, 64));
    l->hide();
    return l;
}

}  // namespace

TDialogForm::TDialogForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("DialogForm"));
    // The size is fixed, so a long message wraps inside the label rather than growing the form.
    setFixedSize(348, 142);
    imgConfirm = Picture(this, QStyle::SP_MessageBoxQuestion, "imgConfirm");
    imgInfo = Picture(this, QStyle::SP_MessageBoxInformation, "imgInfo");
    imgWarning = Picture(this, QStyle::SP_MessageBoxWarning, "imgWarning");
    imgError = Picture(this, QStyle::SP_MessageBoxCritical, "imgError");
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    // An app's message is text, never markup.
    Label1->setTextFormat(Qt::PlainText);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    // Being the default changes only the button's look here; with NoFocus on both buttons, Enter
    // reaches keyPressEvent.
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // The form reads the keys itself: a focused button would take Enter and Space first.
    btnOK->setFocusPolicy(Qt::NoFocus);
    btnCancel->setFocusPolicy(Qt::NoFocus);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* top = new QHBoxLayout;
    // All four pictures share the left slot of the row, so whichever one is shown sits beside the
    // text.
    for (QLabel* img : {imgConfirm, imgInfo, imgWarning, imgError}) top->addWidget(img, 0, Qt::AlignTop);
    top->addWidget(Label1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top, 1);
    all->addLayout(buttons);
    // Strong focus lets the form itself take the keys; showEvent gives it that focus.
    setFocusPolicy(Qt::StrongFocus);
}

void TDialogForm::keyPressEvent(QKeyEvent* e)
{
    if (e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier) {
        // Keypad Enter arrives with KeypadModifier, which is why it is allowed; a key held with
        // Ctrl or Shift chooses nothing.
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) mr = QDialog::Accepted;
        else if (e->key() == Qt::Key_Escape) mr = QDialog::Rejected;
    }
    // Every key is accepted, including ones that choose nothing, so none pass on to the parent.
    e->accept();
}

void TDialogForm::keyReleaseEvent(QKeyEvent* e)
{
    e->accept();
    // Escape going down sets mr to Rejected (0) and its release ends the dialog with 0; a release
    // with mr still -1, such as a key pressed before the form opened, does nothing.
    if (mr >= 0) done(mr);
}

void TDialogForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Centred over the message window when there is one; otherwise Qt places the form.
    if (QWidget* owner = MessageWindow()) move(owner->geometry().center() - rect().center());
    // A negative x from centring over a small owner is pulled back to 10; y is left as it is.
    if (x() < 0) move(10, y());
    setFocus();
}

int ShowDialog(int kind, const QString& message, const QString& okText, const QString& cancelText)
{
    TDialogForm form(MessageWindow());
    form.Label1->setText(message);
    switch (kind) {
    case dkWarning:
    case dkError:
    case dkInformation: {
        // Indexed by kind, which the enclosing cases limit to 0..2.
        static const char* const captions[] = {"Warning", "Error", "Information"};
        form.setWindowTitle(QString::fromLatin1(captions[kind]));
        (kind == dkWarning ? form.imgWarning : kind == dkError ? form.imgError : form.imgInfo)->show();
        // The single button left is Cancel, so clicking it gives Rejected.
        form.btnOK->hide();
        // okText labels that one button, and cancelText is not used for these kinds.
        form.btnCancel->setText(okText.isEmpty() ? QStringLiteral("OK") : okText);
        break;
    }
    case dkOkCancel:
    case dkYesNo:
        form.setWindowTitle(QStringLiteral("Confirm"));
        form.imgConfirm->show();
        form.btnOK->setText(!okText.isEmpty() ? okText : kind == dkOkCancel ? QStringLiteral("OK") : QStringLiteral("Yes"));
        form.btnCancel->setText(!cancelText.isEmpty() ? cancelText
                                : kind == dkOkCancel ? QStringLiteral("Cancel")
                                                     : QStringLiteral("No"));
        break;
    // Other kinds keep both buttons as "OK" and "Cancel", with no caption or picture set by
    // ShowDialog.
    default:
        break;
    }
    return ShowModal(form);
}
