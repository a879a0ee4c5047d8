/*
 * Builds a tool window with four tabs: three list tabs each mirror one text file in the app-data
 * Simulate folder and pass the selected line to a target callback, and a fourth passes a typed
 * weight to the scale listener. Every time the window is shown, the lists are reloaded from their
 * files, and a missing file gets default lines. Each add, delete or replace saves the list again,
 * keeping the file's detected encoding, mark and line breaks. The window also registers itself as
 * Pelmora::RfidTags, so RFID code reads and rewrites the RFID list through the IRfidTags methods.
 */
#include "tools/FSimulate.h"

#include "engine/MainHost.h"
#include "engine/PelmoraClasses.h"
#include "elements/ActionInput.h"
#include "library/PelmoraUtilsDefinition.h"
#include "library/PelmoraUtilsPaths.h"
#include "library/TextFileEncoding.h"
#include "platform/IniFile.h"
#include "engine/Messages.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Dynamic property set on each QListWidget in listTab; it is how loadList and saveList, which get
// only the list, find its file name.
const char* const FileProperty = "simulateFile";

// The name is appended to the folder path as is; no separator is added here.
QString simulateFile(const QString& name) { return GetAppDataPath(QStringLiteral("Simulate")) + name; }

// Five lines for a missing file. For files other than scan.csv and comport.csv, i=3 gives "00003;"
// followed by 3 zero-padded to 24 digits.
QStringList defaultLines(const QString& file)
{
    QStringList lines;
    if (file == QLatin1String("scan.csv")) {
        for (int i = 1; i <= 5; ++i) lines << QStringLiteral("400638133393%1").arg(i);
    } else if (file == QLatin1String("comport.csv")) {
        lines << "50.4" << "3.2" << "825" << "64.21" << "134";
    } else {
        for (int i = 1; i <= 5; ++i)
            lines << QStringLiteral("%1;%2").arg(i, 5, 10, QLatin1Char('0')).arg(i, 24, 10, QLatin1Char('0'));
    }
    return lines;
}

// A list item is one line of its file: a line break in a text becomes a blank.
QString singleLine(QString text)
{
    // CRLF is replaced first, so one pair becomes one blank rather than two.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// Item texts in list order, so an index here matches currentRow and item(i).
QStringList listLines(const QListWidget* list)
{
    QStringList lines;
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    return lines;
}

// How a list's file was written, kept so a save changes only the lines that changed: its
// encoding and mark, the line break of new lines, and each loaded line's own break.
const char* const EncodingProperty = "simulateEncoding";
const char* const BreakProperty = "simulateBreak";
constexpr int LineBreakRole = Qt::UserRole;

// Each item keeps the break it was loaded with. Items added later carry no break data, so they get
// the file's break. A loaded last line with an empty break stays bare only while it is still last.
// Example: "a\r\nb" loads as a(CRLF) and b(""); after adding c, the file becomes a CRLF b CRLF c
// CRLF.
void saveList(const QListWidget* list)
{
    const auto encoding = list->property(EncodingProperty).value<TTextFileEncoding>();
    // CRLF is used when no load has set the break property.
    const QString newBreak = list->property(BreakProperty).isValid() ? list->property(BreakProperty).toString()
                                                                     : QStringLiteral("\r\n");
    // The mark goes first, then each line is encoded on its own and appended.
    QByteArray bytes = encoding.Mark();
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* item = list->item(i);
        QString lineBreak = item->data(LineBreakRole).toString();
        // A last line without a break gets one when lines follow it.
        if (lineBreak.isEmpty() && (i + 1 < list->count() || !item->data(LineBreakRole).isValid()))
            lineBreak = newBreak;
        bytes += encoding.Encode(item->text() + lineBreak);
    }
    // QSaveFile replaces the target only on commit, so a failed write leaves the old file
    // unchanged. The error is thrown to the caller.
    QSaveFile file(simulateFile(list->property(FileProperty).toString()));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EPathError("Can not write " + file.fileName());
}

// The file's lines, or its defaults written to it when it is missing.
void loadList(QListWidget* list)
{
    const QString name = list->property(FileProperty).toString();
    QFile file(simulateFile(name));
    list->clear();
    // A missing file gets UTF-8, CRLF and the defaults, and is written at once so it exists on the
    // next load.
    if (!file.exists()) {
        list->setProperty(EncodingProperty, QVariant::fromValue(TTextFileEncoding::Utf8()));
        list->setProperty(BreakProperty, QStringLiteral("\r\n"));
        list->addItems(defaultLines(name));
        saveList(list);
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) throw EPathError("Can not read " + file.fileName());
    const QByteArray bytes = file.readAll();
    // The detected encoding is remembered so that saveList writes the same encoding and mark back.
    const TTextFileEncoding encoding = TTextFileEncoding::Of(bytes);
    const QString text = encoding.Decode(bytes);
    list->setProperty(EncodingProperty, QVariant::fromValue(encoding));
    // The break for new lines follows the first line. It is CRLF when a CR precedes the first LF,
    // LF for a bare LF, and CRLF when the text has no LF at all. Checking firstBreak > 0 keeps
    // at() from reading index -1.
    const qsizetype firstBreak = text.indexOf(QLatin1Char('\n'));
    list->setProperty(BreakProperty, firstBreak > 0 && text.at(firstBreak - 1) == QLatin1Char('\r')
                                         ? QStringLiteral("\r\n")
                                         : firstBreak >= 0 ? QStringLiteral("\n") : QStringLiteral("\r\n"));
    // The text is split on LF only, and a CR just before it becomes part of the item's break.
    // Example: "a\r\nb\n" gives "a" with CRLF and "b" with LF; start then equals the size, so no
    // empty trailing item is made.
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        QString lineBreak = QStringLiteral("\n");
        if (end < 0) {
            end = text.size();
            lineBreak = QString();
        }
        qsizetype lineEnd = end;
        // The lineEnd > start check keeps an empty line from looking at the previous line's
        // characters.
        if (lineEnd > start && text.at(lineEnd - 1) == QLatin1Char('\r')) {
            --lineEnd;
            lineBreak.prepend(QLatin1Char('\r'));
        }
        auto* item = new QListWidgetItem(text.mid(start, lineEnd - start), list);
        // Even an empty break is stored as a valid value, which is how saveList tells a loaded
        // last line from an item added later.
        item->setData(LineBreakRole, lineBreak);
        start = end + 1;
    }
}

// A function-local QPointer nulls itself when the form is deleted, so ShowSimulateForm then
// creates a new one.
QPointer<TSimulateForm>& theForm()
{
    static QPointer<TSimulateForm> form;
    return form;
}

}  // namespace

// The lists stay empty until the first show, when FormShow loads them.
TSimulateForm::TSimulateForm(TSimulateTargets targets, QWidget* parent) : QDialog(parent), FTargets(std::move(targets))
{
    setWindowTitle(QStringLiteral("Simulate"));
    setWindowFlags(Qt::Tool);
    resize(536, 229);
    PageControl = new QTabWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl);

    btnCom = new QPushButton(QStringLiteral("COM"));
    btnCom->setToolTip(QStringLiteral("Simulate COM port"));
    // Passing true puts "Add" before "Delete"; the RFID tab passes false and gets the reverse
    // order.
    tabCom = listTab(eCom, eComCodes, "Com", QStringLiteral("comport.csv"), {btnCom}, true);
    btnRfidWrite = new QPushButton(QStringLiteral("Write"));
    btnRfidLocate = new QPushButton(QStringLiteral("Locate"));
    btnRfidRead = new QPushButton(QStringLiteral("Read"));
    tabRfid = listTab(eRfid, eRfidCodes, "Rfid", QStringLiteral("rfid.csv"), {btnRfidWrite, btnRfidLocate, btnRfidRead}, false);
    // Several RFID rows can be selected at once; RfidMarkedIndexes reads that selection, while
    // RfidSelectedIndex reads only the current row.
    eRfidCodes->setSelectionMode(QAbstractItemView::ExtendedSelection);
    btnScan = new QPushButton(QStringLiteral("Scan"));
    tabScan = listTab(eScan, eScanCodes, "Scan", QStringLiteral("scan.csv"), {btnScan}, true);

    tabSkale = new QWidget;
    auto* skaleRow = new QHBoxLayout(tabSkale);
    skaleRow->addWidget(new QLabel(QStringLiteral("Weight:")));
    eSkale = new QLineEdit;
    eSkale->setObjectName(QStringLiteral("eSkale"));
    skaleRow->addWidget(eSkale);
    btnSkale = new QPushButton(QStringLiteral("Send"));
    btnSkale->setObjectName(QStringLiteral("btnSkale"));
    skaleRow->addWidget(btnSkale);
    skaleRow->addStretch();

    PageControl->addTab(tabCom, QStringLiteral("COM"));
    PageControl->addTab(tabRfid, QStringLiteral("RFID"));
    PageControl->addTab(tabScan, QStringLiteral("Scan"));
    PageControl->addTab(tabSkale, QStringLiteral("Skale"));
    PageControl->setCurrentWidget(tabScan);

    // Each click handler runs inside runGuarded, so a thrown std::exception is reported instead of
    // leaving the slot.
    connect(btnScan, &QPushButton::clicked, this, [this] { runGuarded([this] { btnScanClick(); }); });
    connect(btnCom, &QPushButton::clicked, this, [this] { runGuarded([this] { btnComClick(); }); });
    connect(btnSkale, &QPushButton::clicked, this, [this] { runGuarded([this] { btnSkaleClick(); }); });
    connect(btnRfidRead, &QPushButton::clicked, this, [this] { runGuarded([this] { btnRfidReadClick(); }); });
    connect(btnRfidWrite, &QPushButton::clicked, this, [this] { runGuarded([this] { btnRfidWriteClick(); }); });
    connect(btnRfidLocate, &QPushButton::clicked, this, [this] { runGuarded([this] { btnRfidLocateClick(); }); });
    Pelmora::RfidTags = this;
}

TSimulateForm::~TSimulateForm()
{
    // The comparison uses the IRfidTags base pointer, whose address can differ from this in a
    // class with several bases. The entry is cleared only if no other object has replaced it
    // meanwhile.
    if (Pelmora::RfidTags.get() == static_cast<IRfidTags*>(this)) Pelmora::RfidTags.clear();
}

// One list tab: the leading buttons, the edit, "Add" and "Delete" (in the order given), the list.
QWidget* TSimulateForm::listTab(QLineEdit*& edit, QListWidget*& list, const QString& kind, const QString& file,
                                QList<QPushButton*> leading, bool addFirst)
{
    // edit and list are references to members, so this sets the form's fields. The lambdas capture
    // copies of the new pointers.
    auto* tab = new QWidget;
    auto* column = new QVBoxLayout(tab);
    auto* row = new QHBoxLayout;
    for (QPushButton* b : leading) row->addWidget(b);
    edit = new QLineEdit;
    row->addWidget(edit);
    auto* add = new QPushButton(QStringLiteral("Add"));
    auto* del = new QPushButton(QStringLiteral("Delete"));
    add->setObjectName("btnAdd" + kind);
    del->setObjectName("btnDelete" + kind);
    row->addWidget(addFirst ? add : del);
    row->addWidget(addFirst ? del : add);
    column->addLayout(row);
    list = new QListWidget;
    list->setProperty(FileProperty, file);
    column->addWidget(list);

    QLineEdit* e = edit;
    QListWidget* l = list;
    connect(add, &QPushButton::clicked, this, [this, e, l] {
        // Empty input is ignored, and text with line breaks is flattened to one line.
        if (e->text().isEmpty()) return;
        l->addItem(singleLine(e->text()));
        // The item is added before the save, so if the save fails it stays in the list but not in
        // the file, and the error is reported.
        runGuarded([l] { saveList(l); });
    });
    connect(del, &QPushButton::clicked, this, [this, l] {
        const int row = l->currentRow();
        if (row < 0) return;
        // takeItem only detaches the item; delete frees it.
        delete l->takeItem(row);
        runGuarded([l] { saveList(l); });
    });
    return tab;
}

void TSimulateForm::runGuarded(const std::function<void()>& work)
{
    try {
        // Only std::exception is caught; any other exception propagates to the caller.
        work();
    } catch (const std::exception& e) {
        ReportError(QStringLiteral("Simulate"), QString::fromUtf8(e.what()));
    }
}

void TSimulateForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Runs on every show, so hiding and showing the window again rereads the files.
    runGuarded([this] { FormShow(); });
}

void TSimulateForm::closeEvent(QCloseEvent* event)
{
    FormClose();
    QDialog::closeEvent(event);
}

void TSimulateForm::FormShow()
{
    const TIniFile ini(GetUserIniPath());
    const QString s = QStringLiteral("Simulate");
    // The current geometry serves as the default when the ini holds no value.
    move(ini.ReadInteger(s, "Left", x()), ini.ReadInteger(s, "Top", y()));
    resize(ini.ReadInteger(s, "Width", width()), ini.ReadInteger(s, "Height", height()));
    if (Pelmora::ScanListener) PageControl->setCurrentWidget(tabScan);
    else if (Pelmora::SkaleListener) PageControl->setCurrentWidget(tabSkale);
    loadList(eScanCodes);
    loadList(eComCodes);
    loadList(eRfidCodes);
    // Scan wins over the earlier choice when a scan listener exists or the active panel's main
    // action accepts scans. The Skale tab is kept only when neither holds. A load error skips this
    // step.
    if (Pelmora::ScanListener || IsScanInputActive()) PageControl->setCurrentWidget(tabScan);
}

void TSimulateForm::FormClose()
{
    TIniFile ini(GetUserIniPath());
    const QString s = QStringLiteral("Simulate");
    ini.WriteInteger(s, "Left", x());
    ini.WriteInteger(s, "Top", y());
    ini.WriteInteger(s, "Width", width());
    ini.WriteInteger(s, "Height", height());
    // The values are written to the file only when save is called.
    ini.save();
}

void TSimulateForm::btnScanClick()
{
    QListWidgetItem* item = eScanCodes->currentItem();
    if (!item) {
        ShowInformation(QStringLiteral("Select code to simulate scan."));
        return;
    }
    // If the target is empty, the click does nothing.
    if (FTargets.Scan) FTargets.Scan(item->text());
}

void TSimulateForm::btnComClick()
{
    QListWidgetItem* item = eComCodes->currentItem();
    if (!item) {
        ShowInformation(QStringLiteral("Select code to simulate com."));
        return;
    }
    if (FTargets.ComPort) FTargets.ComPort(item->text());
}

void TSimulateForm::btnSkaleClick()
{
    ISkaleInterface* listener = Pelmora::SkaleListener;
    // Without a scale listener, the typed weight is dropped.
    if (!listener) return;
    listener->OnWeight(StrToInt(eSkale->text()));
}

void TSimulateForm::btnRfidReadClick()
{
    if (FTargets.RfidRead) FTargets.RfidRead();
}
void TSimulateForm::btnRfidWriteClick()
{
    if (FTargets.RfidWrite) FTargets.RfidWrite();
}
void TSimulateForm::btnRfidLocateClick()
{
    if (FTargets.RfidLocate) FTargets.RfidLocate();
}

void TSimulateForm::SaveScanCodes() { saveList(eScanCodes); }
void TSimulateForm::SaveComCodes() { saveList(eComCodes); }
void TSimulateForm::SaveRfidCodes() { saveList(eRfidCodes); }

bool TSimulateForm::IsScanInputActive()
{
    TAppPanel* panel = MainHost().ActivePanel();
    // The pointer is range-checked before at(), since a negative or stale index is possible.
    if (!panel || panel->MainActionPointer < 0 || panel->MainActionPointer >= panel->FActions.size()) return false;
    auto* input = dynamic_cast<TActionInput*>(panel->FActions.at(panel->MainActionPointer));
    return input && input->ScanEnabled();
}

QStringList TSimulateForm::RfidLines() { return listLines(eRfidCodes); }

// Returns -1 when no row is current.
int TSimulateForm::RfidSelectedIndex() { return eRfidCodes->currentRow(); }

// Indexes come out in ascending list order.
QList<int> TSimulateForm::RfidMarkedIndexes()
{
    QList<int> marked;
    for (int i = 0; i < eRfidCodes->count(); ++i)
        if (eRfidCodes->item(i)->isSelected()) marked << i;
    return marked;
}

void TSimulateForm::ReplaceRfidItem(int index, const QString& text)
{
    // The text is flattened so the file keeps one line per item; the item keeps its stored break.
    // Saving follows at once.
    eRfidCodes->item(index)->setText(singleLine(text));
    SaveRfidCodes();
}

void ShowSimulateForm(TSimulateTargets targets, QWidget* parent)
{
    // Only the first call creates the form; later calls reuse it, and their targets and parent are
    // not used.
    if (!theForm()) theForm() = new TSimulateForm(std::move(targets), parent);
    theForm()->show();
    theForm()->raise();
}
