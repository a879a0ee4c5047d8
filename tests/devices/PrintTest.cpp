/*
 * Tests the label and file printing of the LPrint action from start to finish. SetUp writes a
 * template with two tags around a block of binary bytes and replaces the PrintServices hooks:
 * process starts are recorded in started instead of run, the printer list comes from printers, and
 * the settings file is pelmora.ini in homeDir(). loadPrint builds a fresh app whose action P fills
 * that template from the Name and Price actions and prints it through the definition Shelf. Each
 * test then checks one result: the bytes a local TCP server receives, the lp command line and its
 * spool file, or P.prn for the FILE destination. TearDown puts the saved services back.
 */
#include "DeviceFixture.h"

#include "actions/ActionPrint.h"
#include "actions/FSelectItem.h"
#include "support/Waiting.h"
#include "engine/CdsRequests.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QTcpServer>
#include <QTcpSocket>

namespace {
// A label template with a binary graphic between its two tags.
const QByteArray Graphic("\x00\xff\x1b\x80\xc3(~DG\x00\x01", 11);
// Graphic is built with an explicit length so the bytes after its zero bytes stay in the array,
// and the concatenation keeps all of them; every expected output compares these bytes unchanged.
QByteArray labelTemplate() { return "^XA^FD<<NAME>>^FS~DG" + Graphic + "^FD<<PRICE>>^FS^XZ"; }
}  // namespace

class PrintTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // The app file lies in homeDir(), and the FILE destination cases read P.prn from that same
        // folder.
        Pelmora::CommandLineFiles = QStringList{homeDir() + "/app.pel"};
        QDir().mkpath(homeDir() + "/Labels");
        // The definition Shelf takes its template from Labels/shelf; tests that need other
        // template bytes overwrite this file before calling loadPrint.
        writeBytes(homeDir() + "/Labels/shelf", labelTemplate());
        // The real hooks are kept so TearDown can restore them, and so a test that needs the
        // system's own process start can take it back from saved.
        saved = PrintServices();
        // Records the program followed by its arguments and reports success, so no lp ever runs
        // during these tests.
        PrintServices().StartProcess = [this](const QString& program, const QStringList& args) {
            started << (QStringList{program} + args);
            return true;
        };
        PrintServices().PrinterNames = [this] { return printers; };
        PrintServices().SettingsFile = [this] { return homeDir() + "/pelmora.ini"; };
        // With "ü=ue" the value "Müller" prints as "Mueller", as filledLabel shows. The entry
        // without "=" must not disturb printing: the first test expects no messages at all.
        SetReplacementsList({"ü=ue", "no equals sign"});
    }
    void TearDown() override
    {
        PrintServices() = saved;
        // Cleared so the replacements do not reach tests of other fixtures.
        SetReplacementsList({});
        DeviceTest::TearDown();
    }
    static void writeBytes(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        // An ASSERT in a void helper only leaves this helper; the test itself goes on and then
        // fails on the missing file.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // An app with one label action "P" printing through the definition "Shelf".
    TActionPrint& loadPrint(const TPrint& print, const QString& tags = "1;<<NAME>>;Name;x;1;<<PRICE>>;Price;x",
                            const QStringList& more = {})
    {
        // Each tag takes four ";"-separated fields: 1 or 0 for enabled or disabled, the
        // placeholder, the action whose value replaces it, and a fourth field.
        QStringList items{P(1, "Shelf"), P(4, tags), P(253, "1")};
        items << more;
        // Tests call loadPrint several times, once per case. A new panel keeps definitions and
        // remembered printers of an earlier case out of the next one.
        panel = std::make_unique<TAppPanel>();  // each app on a fresh panel
        host.SetActivePanel(panel.get());
        load(AppBuilder()
                 .screen("One")
                 .action("Wait", "Scripted")
                 .action("Name", "Scripted")
                 .action("Price", "Scripted")
                 .action("File", "Scripted")
                 .action("P", "LPrint", items));
        auto def = std::make_unique<TPrint>(print);
        def->name = "Shelf";
        def->Pause = 0;
        panel->FPrints.push_back(std::move(def));
        // Values are set after load, and "Müller" is chosen so the output shows the replacement
        // list at work.
        Scripted(*panel, "Name")->Value = "Müller";
        Scripted(*panel, "Price")->Value = "9,99";
        return *dynamic_cast<TActionPrint*>(panel->FindAction("P"));
    }
    // The expected stream: NAME replaced after the "ü=ue" replacement, PRICE as given, and the
    // graphic bytes untouched.
    QByteArray filledLabel() const { return "^XA^FDMueller^FS~DG" + Graphic + "^FD9,99^FS^XZ"; }

    TPrintServices saved;
    QStringList printers{"Office", "Zebra"};
    // One entry per intercepted start, with the program name first and the arguments after it.
    QList<QStringList> started;
};

TEST_F(PrintTest, ALabelReachesANetworkPrinterByteForByte)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString port = QString::number(server.serverPort());
    // In both cases exactly one port reaches the server. In the first case the definition's port
    // 6101 is not the server's port, so a connection proves that the port in the address was used.
    const struct {
        const char* name;
        QString ip;
        QString defaultPort;
    } cases[] = {
        {"the address's own port wins", "127.0.0.1:" + port, "6101"},
        {"the definition's port serves an address without one", "127.0.0.1", port},
    };
    for (const auto& c : cases) {
        TPrint print;
        print.Ip = c.ip;
        print.Port = c.defaultPort;
        EXPECT_EQ(loadPrint(print).Execute(false), faNext) << c.name;
        ASSERT_TRUE(WaitUntil([&] { return server.hasPendingConnections(); }, 5000)) << c.name;
        QTcpSocket* peer = server.nextPendingConnection();
        QByteArray received;
        // Reads until the action has closed the connection and nothing is left unread, so a label
        // that arrives in pieces is collected whole.
        WaitUntil([&] {
            received += peer->readAll();
            return peer->state() == QAbstractSocket::UnconnectedState && peer->bytesAvailable() == 0;
        }, 5000);
        EXPECT_EQ(received, filledLabel()) << c.name;
        delete peer;
    }
    // The malformed replacement entry from SetUp must not have produced a message.
    EXPECT_TRUE(messages.messages().isEmpty());
}

// Each Execute spools its stream to a new numbered file and passes the printer and the "raw"
// option as separate arguments, never as one shell string.
TEST_F(PrintTest, AQueuePrintSpoolsTheStreamAndStartsLpWithSeparateArguments)
{
    TPrint print;
    print.Local = "Zebra";
    TActionPrint& action = loadPrint(print);
    action.Execute(false);
    action.Execute(false);
    ASSERT_EQ(started.size(), 2);
    // The spool file is the last argument of the first start.
    const QString spool = started.at(0).last();
    EXPECT_EQ(started.at(0), (QStringList{"lp", "-d", "Zebra", "-o", "raw", spool}));
    EXPECT_TRUE(spool.startsWith(GetAppDataPath("Temp")));
    // Spool names count up: a first spool 7.prn means the second must be 8.prn.
    const int first = QFileInfo(spool).baseName().toInt();
    EXPECT_EQ(QFileInfo(started.at(1).last()).fileName(), QString::number(first + 1) + ".prn");
    EXPECT_EQ(fileBytes(spool), filledLabel());
}

// "Gone" is not among the printers, so a selection form opens. With Remember set, the choice is
// stored in the definition and the next Execute asks no more.
TEST_F(PrintTest, AnUnknownPrinterIsPickedOnceWhenRemembered)
{
    TPrint print;
    print.Local = "Gone";
    print.Remember = true;
    // The printers are given out of order; the form is expected to offer them sorted.
    printers = {"Zebra", "Office"};
    TActionPrint& action = loadPrint(print);
    QStringList offered;
    messages.answerForm([&](QDialog& d) {
        auto& form = dynamic_cast<TSelectItemForm&>(d);
        EXPECT_EQ(form.lblInfo->text(), "Select printer (only for the first time)");
        for (int i = 0; i < form.eItems->count(); ++i) offered << form.eItems->item(i)->text();
        // Clicking row 1 of the sorted list chooses "Zebra", and the form's result becomes the
        // dialog's answer.
        emit form.eItems->itemClicked(form.eItems->item(1));
        return form.result();
    });
    action.Execute(false);
    EXPECT_EQ(offered, (QStringList{"Office", "Zebra"}));
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.at(0).at(2), "Zebra");
    // The choice is written into the definition itself.
    EXPECT_EQ(panel->FindPrint("Shelf")->Local, "Zebra");

    action.Execute(false);
    EXPECT_EQ(started.size(), 2) << "the remembered printer is used without asking";
    EXPECT_EQ(messages.pendingAnswers(), 0);
}

// Cancelling the pick starts nothing and only logs an error, and the action still returns faNext.
TEST_F(PrintTest, ACancelledPickSendsNothingAndIsLogged)
{
    TPrint print;
    print.Local = "Gone";
    TActionPrint& action = loadPrint(print);
    messages.answerCancel();
    EXPECT_EQ(action.Execute(false), faNext);
    EXPECT_TRUE(started.isEmpty());
    EXPECT_TRUE(GetLastErrorText().contains("No printer chosen"));
    // In the background no window may open.
    EXPECT_EQ(action.Execute(true), faNext);
    EXPECT_TRUE(started.isEmpty());
    EXPECT_TRUE(GetLastErrorText().contains("background"));
}

TEST_F(PrintTest, AFileDestinationWinsOverTheSettingsPrinter)
{
    // The settings file names Zebra as its printer. With that setting, a FILE destination still
    // writes P.prn, while any other destination is sent to Zebra through lp.
    writeBytes(homeDir() + "/pelmora.ini", "[Printer]\r\nPrinterName=Zebra\r\n");
    TPrint print;
    print.Ip = "FILE";
    loadPrint(print).Execute(false);
    EXPECT_EQ(fileBytes(homeDir() + "/P.prn"), filledLabel());
    EXPECT_TRUE(started.isEmpty());

    // Any other destination goes to the settings printer.
    TPrint network;
    network.Ip = "127.0.0.1:1";
    // The network address is not contacted; started shows lp with Zebra at argument index 2.
    loadPrint(network).Execute(false);
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.at(0).at(2), "Zebra");
}

TEST_F(PrintTest, TagsAndErrors)
{
    TPrint file;
    file.Ip = "FILE";
    // Every case prints to FILE, so a success can be read back from P.prn.
    const struct {
        const char* name;
        QString tags;
        const char* error;   // the error shown, empty for a print
        QByteArray printed;  // the file written on success
    } cases[] = {
        {"no enabled tag occurs", "1;<<NONE>>;Name;x;0;<<NAME>>;Name;x", "No tags found in print stream.", {}},
        {"all tags disabled", "0;<<NAME>>;Name;x", "No tags found in print stream.", {}},
        {"the first tag is missing, the second is replaced", "1;<<NONE>>;Name;x;1;<<PRICE>>;Price;x;1", "",
         "^XA^FD<<NAME>>^FS~DG" + Graphic + "^FD9,99^FS^XZ"},
        {"no tags sends the template unchanged", "", "", labelTemplate()},
    };
    for (const auto& c : cases) {
        messages.clear();
        QFile::remove(homeDir() + "/P.prn");
        // loadPrint builds a fresh app for each case, so each result belongs to that case's tags
        // alone.
        const TFlowAction result = loadPrint(file, c.tags).Execute(false);
        if (QString(c.error).isEmpty()) {
            EXPECT_EQ(result, faNext) << c.name;
            EXPECT_EQ(fileBytes(homeDir() + "/P.prn"), c.printed) << c.name;
        } else {
            EXPECT_EQ(result, faStop) << c.name;
            ASSERT_EQ(messages.count(), 1) << c.name;
            EXPECT_EQ(messages.last().title, "Error in action P");
            EXPECT_TRUE(messages.last().text.contains(c.error)) << c.name;
        }
    }
}

// A value goes into the template in the template's own encoding: UTF-8 when the template is
// valid UTF-8, else Windows-1252, where a character the code page lacks is "?".
TEST_F(PrintTest, ValuesGoIntoTheTemplateInItsOwnEncoding)
{
    // Each case rewrites the template, and then sets a Name value that mixes Latin, currency and
    // CJK characters.
    TPrint file;
    file.Ip = "FILE";
    const struct {
        const char* name;
        QByteArray label;    // the template
        QString tags;
        QByteArray printed;
    } cases[] = {
        {"UTF-8", "^XA^FD\xC3\xA9<<NAME>>^FS^XZ", "1;<<NAME>>;Name;x",
         "^XA^FD\xC3\xA9" "Caf\xC3\xA9 \xE2\x82\xAC\xE6\xBC\xA2^FS^XZ"},
        {"UTF-8 with mark", "\xEF\xBB\xBF^XA^FD<<NAME>>^XZ", "1;<<NAME>>;Name;x",
         "\xEF\xBB\xBF^XA^FDCaf\xC3\xA9 \xE2\x82\xAC\xE6\xBC\xA2^XZ"},
        {"ASCII", "^XA^FD<<NAME>>^XZ", "1;<<NAME>>;Name;x", "^XA^FDCaf\xC3\xA9 \xE2\x82\xAC\xE6\xBC\xA2^XZ"},
        {"Windows-1252", "^XA^FD\xE9<<NAME>>^FS^XZ", "1;<<NAME>>;Name;x", "^XA^FD\xE9" "Caf\xE9 \x80?^FS^XZ"},
        {"Windows-1252 with a graphic and a tag of its own letters", "^XA^FD<<PR\xC9IS>>^FS~DG" + Graphic + "^XZ",
         "1;<<PR\u00c9IS>>;Name;x", "^XA^FDCaf\xE9 \x80?^FS~DG" + Graphic + "^XZ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        QFile::remove(homeDir() + "/P.prn");
        writeBytes(homeDir() + "/Labels/shelf", c.label);
        TActionPrint& action = loadPrint(file, c.tags);
        // Set after loadPrint, because loadPrint puts "Müller" into Name.
        Scripted(*panel, "Name")->Value = QStringLiteral("Caf\u00e9 \u20ac\u6f22");
        EXPECT_EQ(action.Execute(false), faNext);
        EXPECT_EQ(messages.count(), 0);
        EXPECT_EQ(fileBytes(homeDir() + "/P.prn"), c.printed);
    }
}

// With NameFromAction set, the template name is the value of the action File, looked up in the
// Downloads folder rather than in Labels.
TEST_F(PrintTest, TemplateNamesFromValuesStayInTheDownloadsFolder)
{
    TPrint print;
    print.Ip = "FILE";
    print.NameFromAction = "File";
    writeBytes(GetAppDataPath("Downloads") + "label.zpl", "^XA^FD<<NAME>>^XZ");
    TActionPrint& action = loadPrint(print, "1;<<NAME>>;Name;x", {P(241, "Wait")});
    Scripted(*panel, "File")->Value = "label.zpl";
    action.Execute(false);
    EXPECT_EQ(fileBytes(homeDir() + "/P.prn"), "^XA^FDMueller^XZ");

    // A name that leaves the folder, an empty name and a name with a subfolder are each refused
    // with faStop and exactly one message.
    for (const char* name : {"../app.pel", "", "sub/label.zpl"}) {
        messages.clear();
        Scripted(*panel, "File")->Value = name;
        EXPECT_EQ(action.Execute(false), faStop) << name;
        EXPECT_EQ(messages.count(), 1) << name;
    }
    Scripted(*panel, "File")->Value = "missing.zpl";
    messages.clear();
    action.Execute(false);
    // A missing file gets an error that names its full path in Downloads.
    EXPECT_EQ(messages.last().text, "Error in action P\r\n" + GetAppDataPath("Downloads") + "missing.zpl does not exist.");
}

// F names a file that exists in Downloads and G one that does not. Only F starts lp, with the full
// path as its only argument, and G still returns faNext.
TEST_F(PrintTest, AFilePrintHandsTheFoundFileToLp)
{
    writeBytes(GetAppDataPath("Downloads") + "sheet.pdf", "%PDF");
    load(AppBuilder()
             .screen("One")
             .action("Wait", "Scripted")
             .action("F", "LPrint", {P(273, "1"), P(275, "sheet.pdf")})
             .action("G", "LPrint", {P(273, "1"), P(275, "nothing.pdf")}));
    EXPECT_EQ(panel->FindAction("F")->Execute(false), faNext);
    EXPECT_EQ(panel->FindAction("G")->Execute(false), faNext);
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.at(0), (QStringList{"lp", GetAppDataPath("Downloads") + "sheet.pdf"}));
    QStringList info;
    panel->FindAction("F")->GetDebuginfo(info);
    EXPECT_EQ(info, QStringList{"Print file sheet.pdf"});
}

// 32 MiB is far more than the socket buffers take, so the write stalls. StepTimeoutMs keeps the
// wait at 300 ms before the action gives up with faStop.
TEST_F(PrintTest, ALabelThatDoesNotAllGoOutIsAnError)
{
    // A printer that takes the connection and never reads: far more than the system buffers hold.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QByteArray big = "^XA^FD<<NAME>>^FS";
    // 32 * 1024 * 1024 = 33,554,432 filler bytes after the tag.
    big += QByteArray(32 * 1024 * 1024, 'x');
    writeBytes(homeDir() + "/Labels/shelf", big);
    PrintServices().StepTimeoutMs = 300;
    TPrint print;
    print.Ip = "127.0.0.1:" + QString::number(server.serverPort());
    EXPECT_EQ(loadPrint(print, "1;<<NAME>>;Name;x").Execute(false), faStop);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().title, "Error in action P");
    // The error must name the address it failed to reach.
    EXPECT_TRUE(messages.last().text.contains("Cannot send to 127.0.0.1:")) << messages.last().text.toStdString();
}

TEST_F(PrintTest, APortOutsideTheRangeIsRefused)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // Read as 16 bits, each of these would reach the listening port.
    const int wrapped = server.serverPort() + 65536;
    for (const QString& ip : {"127.0.0.1:" + QString::number(wrapped), "127.0.0.1:" + QString::number(wrapped - 131072),
                              QString("127.0.0.1:0")}) {
        messages.clear();
        TPrint print;
        print.Ip = ip;
        EXPECT_EQ(loadPrint(print).Execute(false), faStop) << ip.toStdString();
        ASSERT_EQ(messages.count(), 1) << ip.toStdString();
        EXPECT_TRUE(messages.last().text.contains("Invalid printer port")) << messages.last().text.toStdString();
    }
    // Lets any connection attempt arrive; none may have reached the server.
    QCoreApplication::processEvents();
    EXPECT_FALSE(server.hasPendingConnections());
}

// The real process start runs with PATH set to homeDir(), where there is no lp.
TEST_F(PrintTest, AnLpThatCannotStartIsLoggedAndAnError)
{
    // The system's own start of lp, on a search path where there is none.
    PrintServices().StartProcess = saved.StartProcess;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(homeDir()));
    TPrint print;
    print.Local = "Zebra";
    const TFlowAction label = loadPrint(print).Execute(false);
    const QString labelError = GetLastErrorText();

    writeBytes(GetAppDataPath("Downloads") + "sheet.pdf", "%PDF");
    messages.clear();
    load(AppBuilder().screen("One").action("Wait", "Scripted").action("F", "LPrint", {P(273, "1"), P(275, "sheet.pdf")}));
    const TFlowAction file = panel->FindAction("F")->Execute(false);
    // PATH is restored before any check, so a failing check cannot leave it changed.
    qputenv("PATH", path);

    EXPECT_EQ(label, faStop);
    EXPECT_TRUE(labelError.contains("Cannot start lp")) << labelError.toStdString();
    EXPECT_EQ(file, faStop);
    EXPECT_TRUE(GetLastErrorText().contains("Cannot start lp"));
    // messages was cleared after the label print, so this one message is the file print's error.
    EXPECT_EQ(messages.count(), 1);
}
