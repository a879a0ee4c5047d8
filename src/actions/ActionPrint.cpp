/*
 * Runs the print action. It either hands a named file to lp, or it loads a label template,
 * replaces its tags with action values, and sends the bytes to a file, a print queue or a network
 * printer. For labels the order is: find the print definition, resolve the template, read it,
 * replace the tags, Send, then pause. PrintServices keeps the process start, the printer list and
 * the settings path in one shared object. Exceptions from either path are caught in Execute and
 * given to FErrors.
 */
#include "actions/ActionPrint.h"

#include "actions/FSelectItem.h"
#include "actions/PrintingModule.h"
#include "engine/ErrorLog.h"
#include "engine/MainHost.h"
#include "library/PelmoraUtilsDefinition.h"
#include "library/PelmoraUtilsPaths.h"
#include "library/TextFileEncoding.h"
#include "platform/IniFile.h"
#include "engine/CdsRequests.h"
#include "library/ClientSettings.h"
#include "engine/Messages.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QSaveFile>
#include <QThread>
#include <atomic>

namespace {

// Numbers the spool files in Temp; being atomic, concurrent increments still give distinct
// numbers.
std::atomic<int> spoolCounter{0};

void debugLog(const QString& text) { MainHost().DebugLog(QStringLiteral("print"), text); }

void writeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier file in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EPathError("Cannot write " + path + ": " + file.errorString());
}

// A print that sends nothing is an error of the print, not a silent success.
void startLp(const QStringList& arguments)
{
    if (!PrintServices().StartProcess(QStringLiteral("lp"), arguments))
        throw EEngineError(QStringLiteral("Cannot start lp: nothing was printed."));
}

// Beside the first app file of a local test run.
QString localTestFolder()
{
    const QStringList& files = *Pelmora::CommandLineFiles;
    // With no command-line files this is the data path; otherwise it is the first file's folder
    // with a trailing "/".
    return files.isEmpty() ? GetAppDataPath() : QFileInfo(files.first()).absolutePath() + "/";
}

}  // namespace

TPrintServices& PrintServices()
{
    // Built on first use as a function-local static and shared by every later call.
    static TPrintServices services{
        [](const QString& program, const QStringList& arguments) {
            return QProcess::startDetached(program, arguments);
        },
        [] { return PrintingModule().PrinterNames(); },
        [] { return TClientSettings::settingsFileFor(QCoreApplication::applicationFilePath()); }};
    return services;
}

void TActionPrint::Init(const QStringList& p)
{
    FPrintType = GetPropInt("$0273", p, 0);
    FPrintFile = GetPropStr("$0001", p);
    FUseActionValue = GetPropBool("$0274", p, false);
    if (FUseActionValue) FActionValue = GetPropStr("$0276", p);
    else FStaticValue = GetPropStr("$0275", p);
    FErrors.Init(p);
    const QStringList items = GetPropStr("$0004", p).split(QLatin1Char(';'));
    // Items come in groups of four: an enabled flag ("1"), the tag, and the value name, with the
    // fourth item unused. An incomplete last group is dropped; for example, 7 items give one tag.
    for (int i = 0; i + 3 < items.size(); i += 4)
        FTags.append({items.at(i) == QLatin1String("1"), items.at(i + 1), items.at(i + 2)});
}

QString TActionPrint::ApplyCharMap(QString value)
{
    for (const QString& line : ReplacementsList()) {
        // Each line is split at its first "=". Lines without "=" or with an empty left side are
        // skipped, and the lines apply in order, so later lines see the output of earlier ones.
        const int at = line.indexOf(QLatin1Char('='));
        if (at < 0) continue;
        const QString from = line.left(at);
        if (!from.isEmpty()) value.replace(from, line.mid(at + 1));
    }
    return value;
}

// Without a panel every value is empty.
QString TActionPrint::Value(const QString& name) { return AppPanel ? AppPanel->GetActionValueEx(name, this) : QString(); }

TFlowAction TActionPrint::Execute(bool background)
{
    TAppPanel* panel = AppPanel;
    if (!panel) return faNext;
    try {
        if (FPrintType == 1) PrintFile(background);
        else PrintLabel(background);
        return faNext;
    } catch (const std::exception& e) {
        // The flow returned is whatever FErrors.Handle decides for the error text.
        return FErrors.Handle(*panel, FName, QString::fromUtf8(e.what()), background);
    }
}

// ---- file print ----------------------------------------------------------------------------

void TActionPrint::PrintFile(bool)
{
    const QString name = FUseActionValue ? Value(FActionValue) : FStaticValue;
    // An empty name prints nothing. Otherwise the candidates are tried in order: as given, then
    // the data, Images and Downloads folders. The first regular file goes to lp, and if none
    // exists nothing happens.
    if (name.isEmpty()) return;
    const QStringList candidates{name, GetAppDataPath() + name, GetAppDataPath("Images") + name,
                                 GetAppDataPath("Downloads") + name};
    for (const QString& candidate : candidates) {
        const QFileInfo info(candidate);
        if (!info.isFile()) continue;
        startLp({info.absoluteFilePath()});
        return;
    }
}

// ---- label print ---------------------------------------------------------------------------

QString TActionPrint::TemplateFile(const TPrint& print)
{
    if (!print.NameFromAction.isEmpty()) {
        // A template named by an action value is always taken from Downloads; otherwise it comes
        // from Labels (beside the test app in local test mode), under the lowercased print file
        // name.
        return AppDataFile(QStringLiteral("Downloads"), Value(print.NameFromAction));
    }
    const QString folder =
        Pelmora::IsLocalTestMode() ? localTestFolder() + "Labels/" : GetAppDataPath(QStringLiteral("Labels"));
    return folder + CheckedFileName(FPrintFile.toLower());
}

void TActionPrint::PrintLabel(bool background)
{
    TPrint* print = AppPanel->FindPrint(FPrintFile);
    if (!print) throw EEngineError("Cannot find " + FPrintFile);
    const QString templatePath = TemplateFile(*print);
    QFile file(templatePath);
    if (!file.exists()) throw EPathError(templatePath + " does not exist.");
    if (!file.open(QIODevice::ReadOnly)) throw EPathError("Cannot read " + templatePath);
    QByteArray stream = file.readAll();
    debugLog(QStringLiteral("Read label (%1 bytes)").arg(stream.size()));
    // Without defined tags, the template is sent exactly as it was read.
    if (!FTags.isEmpty()) stream = ReplaceTags(stream, background);
    Send(*print, stream, background);
    // Pause is in milliseconds and blocks this thread after sending.
    if (print->Pause > 0) QThread::msleep(ulong(print->Pause));
}

QByteArray TActionPrint::ReplaceTags(QByteArray stream, bool)
{
    // Replaced as bytes, so binary graphics in the template pass through untouched; tags and
    // values are in the template's own encoding (a character it cannot hold becomes "?").
    const TTextFileEncoding encoding = TTextFileEncoding::Of(stream);
    bool found = false;
    for (const TPrintTag& tag : FTags) {
        if (!tag.Enabled) continue;
        const QByteArray key = encoding.Encode(tag.Tag);
        // A tag that encodes to nothing is skipped rather than replaced.
        if (key.isEmpty()) continue;
        // One enabled tag present in the stream is enough, although every enabled tag is still
        // replaced. If no enabled tag was found, including when all are disabled, the print fails.
        if (!found) found = stream.contains(key);
        stream.replace(key, encoding.Encode(ApplyCharMap(Value(tag.Value))));
    }
    if (!found) throw EEngineError(QStringLiteral("No tags found in print stream."));
    return stream;
}

QString TActionPrint::PrnFile() const
{
    const QString folder = Pelmora::IsLocalTestMode() ? localTestFolder() : GetAppDataPath(QStringLiteral("Temp"));
    // The .prn file is named after the action.
    return folder + CheckedFileName(FName + ".prn");
}

QString TActionPrint::LocalPrinterFromSettings() const
{
    const TIniFile ini(PrintServices().SettingsFile());
    if (!ini.SectionExists(QStringLiteral("Printer"))) return QString();
    return ini.ReadString(QStringLiteral("Printer"), QStringLiteral("PrinterName"), QString());
}

void TActionPrint::Send(TPrint& print, const QByteArray& stream, bool background)
{
    // The routes are tried in order: the address "FILE" first, then a Printer section in the
    // settings file, then Bluetooth, then a local printer, and otherwise the network.
    if (print.Ip == QLatin1String("FILE")) {
        writeFile(PrnFile(), stream);
        return;
    }
    if (TIniFile(PrintServices().SettingsFile()).SectionExists(QStringLiteral("Printer"))) {
        PrintToQueue(stream, LocalPrinterFromSettings());
        return;
    }
    if (print.Bluetooth) {
        if (Pelmora::IsLocalTestMode()) writeFile(PrnFile(), stream);
        else LogError("Error in action " + FName, QStringLiteral("Bluetooth printers are not supported"), background);
        return;
    }
    if (!print.Local.isEmpty()) {
        const QString printer = ChoosePrinter(print, background);
        if (!printer.isEmpty()) PrintToQueue(stream, printer);
        return;
    }
    SendToNetwork(print, stream, background);
}

QString TActionPrint::ChoosePrinter(TPrint& print, bool background)
{
    QStringList names = PrintServices().PrinterNames();
    // The configured name is used whenever the system lists it; otherwise a dialog offers the
    // sorted names, and a background run cannot show that dialog.
    if (names.contains(print.Local)) return print.Local;
    if (background) {
        LogError("Error in action " + FName, "Printer " + print.Local + " not found; no printer can be chosen in the background",
                 true);
        return QString();
    }
    names.sort();
    TSelectItemForm form;
    form.setMinimumWidth(480);
    form.lblInfo->setText(print.Remember ? QStringLiteral("Select printer (only for the first time)")
                                         : QStringLiteral("Select printer"));
    for (const QString& name : names) {
        auto* item = new QListWidgetItem(name, form.eItems);
        item->setSizeHint(QSize(0, 50));
    }
    if (MessageService().ExecModal(form) != QDialog::Accepted || form.SelectedItem.isEmpty()) {
        LogError("Error in action " + FName, QStringLiteral("No printer chosen"));
        return QString();
    }
    // With Remember set, the choice is stored in print.Local, so a later print finds it among the
    // printer names and skips the dialog.
    if (print.Remember) print.Local = form.SelectedItem;
    return form.SelectedItem;
}

void TActionPrint::PrintToQueue(const QByteArray& stream, const QString& printer)
{
    debugLog("Print to " + printer);
    debugLog(QStringLiteral("Data (%1 bytes)").arg(stream.size()));
    // A printer that is not listed is logged, and nothing is printed.
    if (!PrintServices().PrinterNames().contains(printer)) {
        LogError("Error in action " + FName, "Unknown printer " + printer);
        return;
    }
    const QString spool = GetAppDataPath(QStringLiteral("Temp")) + QString::number(spoolCounter++) + ".prn";
    QFile::remove(spool);
    debugLog("File to print " + spool);
    writeFile(spool, stream);
    debugLog("Call popen (active printer: " + printer + ", print to: " + printer + ")");
    // Each print writes a fresh Temp/<counter>.prn file, and "-o raw" passes the bytes to the
    // queue unchanged.
    startLp({"-d", printer, "-o", "raw", spool});
}

void TActionPrint::SendToNetwork(const TPrint& print, const QByteArray& stream, bool)
{
    const QString address = print.IpFromAction.isEmpty() ? print.Ip : Value(print.IpFromAction);
    const int colon = address.indexOf(QLatin1Char(':'));
    // An address written as "host:9100" supplies its own port; without a colon the port comes from
    // print.Port. Either way it must lie between 1 and 65535.
    const QString host = colon < 0 ? address : address.left(colon);
    const QString portText = colon < 0 ? print.Port : address.mid(colon + 1);
    const int port = StrToInt(portText);
    if (port < 1 || port > 65535) throw EEngineError("Invalid printer port " + portText.trimmed());
    debugLog("Print to IP " + host + QStringLiteral(", port %1").arg(port));
    QString error;
    // SendToPrinter returns 0 on success, 1 when it cannot connect, and anything else when sending
    // fails, filling in error in the failure cases.
    switch (PrintingModule().SendToPrinter(host, quint16(port), stream, PrintServices().StepTimeoutMs, error)) {
    case 0:
        return;
    case 1:
        throw EPathError("Cannot connect to " + address + ": " + error);
    default:
        throw EPathError("Cannot send to " + address + ": " + error);
    }
}

void TActionPrint::GetDebuginfo(QStringList& list)
{
    // Lists the route and the tag values without printing; a printer named in the settings file is
    // checked first here.
    if (FPrintType == 1) {
        list << "Print file " + (FUseActionValue ? Value(FActionValue) : FStaticValue);
        return;
    }
    TPrint* print = AppPanel ? AppPanel->FindPrint(FPrintFile) : nullptr;
    const QString settingsPrinter = LocalPrinterFromSettings();
    if (!settingsPrinter.isEmpty()) {
        list << "Print to local printer " + settingsPrinter;
    } else if (print) {
        if (!print->Local.isEmpty()) {
            list << "Print to selected printer"
                 << "OSX to file " + GetAppDataPath(QStringLiteral("Temp")) + QString::number(spoolCounter) + ".prn";
        } else if (print->Bluetooth) {
            list << "Print to bluetooth" << "Port " + print->Port;
        } else if (print->Ip == QLatin1String("FILE")) {
            list << "Print to file";
            if (!print->NameFromAction.isEmpty())
                list << "Stream from action " + print->NameFromAction + " = " + GetAppDataPath("Downloads") +
                            Value(print->NameFromAction);
            else list << "Stream = " + FPrintFile.toLower();
            list << PrnFile();
        } else {
            const QString address = print->IpFromAction.isEmpty() ? print->Ip : Value(print->IpFromAction);
            const int colon = address.indexOf(QLatin1Char(':'));
            list << "Print to IP " + (colon < 0 ? address : address.left(colon))
                 << "Port " + (colon < 0 ? print->Port : address.mid(colon + 1));
        }
    }
    for (const TPrintTag& tag : FTags)
        if (tag.Enabled) list << tag.Tag + "=" + ApplyCharMap(Value(tag.Value));
}

// Registers the action under the name "LPrint".
void RegisterActionPrint() { RegisterPlainAction<TActionPrint>(QStringLiteral("LPrint")); }
