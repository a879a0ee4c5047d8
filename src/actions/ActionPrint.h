#pragma once

// The label print action (kind "LPrint"). A file print hands an existing file to the system
// print command. A label print fills the tags of a printer-language template with values and
// sends the bytes to a system queue, a network printer, or a ".prn" file.

#include "actions/ErrorBlock.h"
#include "engine/PelmoraClasses.h"

#include <functional>

struct TPrintTag {
    bool Enabled = false;
    QString Tag;
    QString Value;
};

// The system's printing facilities; tests stand in for them.
struct TPrintServices {
    // Starts a program with its arguments, each passed as one argument (never through a shell).
    std::function<bool(const QString& program, const QStringList& arguments)> StartProcess;
    // The names of the system's print queues.
    std::function<QStringList()> PrinterNames;
    // The client's settings file (which may name a printer for every label).
    std::function<QString()> SettingsFile;
    // The longest wait for each step of a network print: connecting, each part of the bytes
    // going out, the printer closing the connection.
    int StepTimeoutMs = 10000;
};
TPrintServices& PrintServices();

class TActionPrint : public TPlainAction {
    Q_OBJECT
public:
    explicit TActionPrint(QObject* parent = nullptr) : TPlainAction(parent) {}

    qint32 FPrintType = 0;  // 1: file print
    bool FUseActionValue = false;
    QString FActionValue;
    QString FStaticValue;
    QString FPrintFile;  // the printer definition, which also names the template
    QList<TPrintTag> FTags;
    TErrorBlock FErrors;

    void Init(const QStringList& properties);
    TFlowAction Execute(bool background) override;
    int GetImageIndex() override { return 15; }
    void GetDebuginfo(QStringList& list) override;

    static QString ApplyCharMap(QString value);

private:
    void PrintFile(bool background);
    void PrintLabel(bool background);
    QByteArray ReplaceTags(QByteArray stream, bool background);
    void Send(TPrint& print, const QByteArray& stream, bool background);
    void PrintToQueue(const QByteArray& stream, const QString& printer);
    void SendToNetwork(const TPrint& print, const QByteArray& stream, bool background);
    QString TemplateFile(const TPrint& print);
    QString LocalPrinterFromSettings() const;
    QString ChoosePrinter(TPrint& print, bool background);
    QString Value(const QString& name);
    QString PrnFile() const;
};

void RegisterActionPrint();
