/*
 * Builds the options dialog: a "Log CDS" box, two buttons that open or delete the file named by
 * TCdsRequests::LogFileName, and OK and CANCEL. OK runs accept, which only ever sets
 * Pelmora::CdsTimingLog to true. The two log buttons call static methods, so they need no dialog
 * instance.
 */
#include "window/FOptions.h"

#include "engine/CdsRequests.h"
#include "engine/Messages.h"
#include "engine/PelmoraClassesGlobals.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

TOptionsForm::TOptionsForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Options"));
    cbLogCds = new QCheckBox(QStringLiteral("Log CDS"), this);
    cbLogCds->setChecked(false);
    btnShowLog = new QPushButton(QStringLiteral("Show CDS log"), this);
    btnClearLog = new QPushButton(QStringLiteral("Clear CDS log"), this);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnCancel = new QPushButton(QStringLiteral("CANCEL"), this);
    // Enter anywhere in the dialog presses OK and so runs accept.
    btnOK->setDefault(true);

    auto* logRow = new QHBoxLayout;
    logRow->addWidget(btnShowLog);
    logRow->addWidget(btnClearLog);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cbLogCds);
    layout->addLayout(logRow);
    layout->addLayout(buttons);

    connect(btnOK, &QPushButton::clicked, this, &TOptionsForm::accept);
    connect(btnCancel, &QPushButton::clicked, this, &TOptionsForm::reject);
    connect(btnShowLog, &QPushButton::clicked, this, [] { ShowLog(); });
    connect(btnClearLog, &QPushButton::clicked, this, [] { ClearLog(); });
}

void TOptionsForm::accept()
{
    if (cbLogCds->isChecked()) Pelmora::CdsTimingLog = true;
    QDialog::accept();
}

void TOptionsForm::ShowLog()
{
    const QString path = TCdsRequests::LogFileName();
    // Nothing to open: a viewer would fail out of sight or show an empty window.
    if (!QFileInfo(path).isFile()) {
        ShowInformation(QStringLiteral("There is no CDS log yet."));
        return;
    }
    // openUrl returns false when the system has no program for the file. The message shows the
    // path with the platform's separators so the log can be found by hand.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        ShowErrorMessage(QStringLiteral("No program was found to open the CDS log: %1").arg(QDir::toNativeSeparators(path)));
}

void TOptionsForm::ClearLog()
{
    // A log that is not there is no error: the result of remove is ignored and nothing is shown.
    QFile::remove(TCdsRequests::LogFileName());
}
