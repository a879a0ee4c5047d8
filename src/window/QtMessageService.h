/*
 * Declares the Qt implementation of TMessageService, whose overrides show the dialogs and return
 * the user's answer.
 */
#pragma once

#include "engine/Messages.h"

// The real boxes: QMessageBox, QInputDialog, QFileDialog and TToast on the main window.
class TQtMessageService : public TMessageService {
public:
    TMessageAnswer MessageBox(const TMessageBox& box) override;
    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;
    QString OpenFileDialog(const QString& caption, const QString& filter) override;
    QString SaveFileDialog(const QString& caption, const QString& filter, const QString& initialName,
                           const QString& defaultExt, bool overwritePrompt) override;
    // Returns form.exec()'s result, or QDialog::Rejected off the GUI thread.
    int ExecModal(QDialog& form) override;
    void Toast(const QString& text) override;
};
