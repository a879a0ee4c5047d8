/*
 * Tests the simulator window and the RFID triggers it drives. The window shows three code lists
 * kept in scan.csv, comport.csv and rfid.csv. Adding or deleting a line rewrites its file in the
 * file's own encoding, and the window position is saved to the user ini. Its buttons pass the
 * selected line to the active scan, com or scale listener. RfidTest loads reader, multi-reader,
 * writer and locator triggers. Reads insert or count rows in the rfid_tags table through the Tags
 * definition, writes replace an EPC in rfid.csv, and each outcome runs the Read, Written or Failed
 * action, which kinds records.
 */
#include "DeviceFixture.h"

#include "triggers/TriggerRfid.h"
#include "triggers/TriggerScan.h"
#include "triggers/TriggerSkale.h"
#include "platform/IniFile.h"
#include "engine/StatementServices.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

namespace {
// The five number;EPC lines, with CRLF breaks, that a first opening writes to rfid.csv; the writer
// tests compare rewrites of the file against it.
const QByteArray DefaultRfid =
    "00001;000000000000000000000001\r\n00002;000000000000000000000002\r\n00003;000000000000000000000003\r\n"
    "00004;000000000000000000000004\r\n00005;000000000000000000000005\r\n";
}

// ---- simulator window ----------------------------------------------------------------------

class SimulatorTest : public DeviceTest {};

TEST_F(SimulatorTest, FirstOpeningWritesTheDefaultListsAndShowsThem)
{
    TSimulateForm& form = openSimulator();
    EXPECT_EQ(form.windowTitle(), "Simulate");
    EXPECT_EQ(form.PageControl->currentWidget(), form.tabScan);
    const struct {
        const char* file;
        QListWidget* list;
        QByteArray bytes;
    } files[] = {
        {"scan.csv", form.eScanCodes,
         "4006381333931\r\n4006381333932\r\n4006381333933\r\n4006381333934\r\n4006381333935\r\n"},
        {"comport.csv", form.eComCodes, "50.4\r\n3.2\r\n825\r\n64.21\r\n134\r\n"},
        {"rfid.csv", form.eRfidCodes, DefaultRfid},
    };
    for (const auto& f : files) {
        EXPECT_EQ(fileBytes(simulateFile(f.file)), f.bytes) << f.file;
        QStringList shown;
        for (int i = 0; i < f.list->count(); ++i) shown << f.list->item(i)->text();
        // Joining the shown lines with CRLF plus a final break must give the file's text exactly.
        EXPECT_EQ(shown.join("\r\n") + "\r\n", QString::fromUtf8(f.bytes)) << f.file;
    }
}

TEST_F(SimulatorTest, ChangesToTheListsPersistAcrossOpenings)
{
    TSimulateForm& form = openSimulator();
    // Deleting row 1 (00002) leaves four lines, with 00003 moving up to row 1.
    form.eRfidCodes->setCurrentRow(1);
    form.findChild<QPushButton*>("btnDeleteRfid")->click();
    form.eScan->setText("123");
    form.findChild<QPushButton*>("btnAddScan")->click();
    form.eCom->clear();
    // An empty entry is not added: comport.csv keeps its five lines.
    form.findChild<QPushButton*>("btnAddCom")->click();  // nothing typed
    form.move(40, 50);
    // Closing saves the window geometry to the user ini under Simulate.
    closeSimulator();

    TSimulateForm& again = openSimulator();
    EXPECT_EQ(again.eRfidCodes->count(), 4);
    EXPECT_EQ(again.eRfidCodes->item(1)->text(), "00003;000000000000000000000003");
    // "123" follows the five default scan codes, so it sits at row 5.
    EXPECT_EQ(again.eScanCodes->item(5)->text(), "123");
    EXPECT_EQ(again.eComCodes->count(), 5);
    EXPECT_EQ(TIniFile(GetUserIniPath()).ReadInteger("Simulate", "Left", -1), 40);
    EXPECT_EQ(TIniFile(GetUserIniPath()).ReadInteger("Simulate", "Width", -1), again.width());
}

// A list file in UTF-8 or Windows-1252 shows its text, and a save writes the lines the user
// left alone byte for byte: the file's mark, code page and line breaks stay.
TEST_F(SimulatorTest, AListKeepsItsFilesEncodingAndTheBytesOfLinesLeftAlone)
{
    struct Case {
        const char* what;
        QByteArray file;
        QStringList shown;
        QByteArray afterAdd;     // "Grüße €漢" added
        QByteArray afterDelete;  // then the first line deleted
    };
    // The added line is encoded like the rest of the file and ends with a break like the file's:
    // CRLF in the first case, LF in the other two. A file without a last break gains one before
    // the new line, and the byte-order mark stays.
    const Case cases[] = {
        {"Windows-1252", "Caf\xE9\r\n\x80 5\r\n", {"Caf\u00e9", "\u20ac 5"},
         "Caf\xE9\r\n\x80 5\r\nGr\xFC\xDF" "e \x80?\r\n", "\x80 5\r\nGr\xFC\xDF" "e \x80?\r\n"},
        {"UTF-8 with mark, LF, no last break", "\xEF\xBB\xBFK\xC3\xA4se\nBrot", {"K\u00e4se", "Brot"},
         "\xEF\xBB\xBFK\xC3\xA4se\nBrot\nGr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\xE6\xBC\xA2\n",
         "\xEF\xBB\xBF" "Brot\nGr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\xE6\xBC\xA2\n"},
        {"Windows-1252, mixed breaks, an undefined byte", "a\x81\nb\r\nc", {"a\u0081", "b", "c"},
         "a\x81\nb\r\nc\nGr\xFC\xDF" "e \x80?\n", "b\r\nc\nGr\xFC\xDF" "e \x80?\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Closing first makes the next opening read the rewritten file.
        closeSimulator();
        QFile file(simulateFile("scan.csv"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.file);
        file.close();
        TSimulateForm& form = openSimulator();
        QStringList shown;
        for (int i = 0; i < form.eScanCodes->count(); ++i) shown << form.eScanCodes->item(i)->text();
        EXPECT_EQ(shown, c.shown);
        form.eScan->setText(QStringLiteral("Gr\u00fc\u00dfe \u20ac\u6f22"));
        form.findChild<QPushButton*>("btnAddScan")->click();
        // Lines left alone, including the undefined byte, are written back exactly as read.
        EXPECT_EQ(fileBytes(simulateFile("scan.csv")), c.afterAdd);
        form.eScanCodes->setCurrentRow(0);
        form.findChild<QPushButton*>("btnDeleteScan")->click();
        EXPECT_EQ(fileBytes(simulateFile("scan.csv")), c.afterDelete);
    }
}

TEST_F(SimulatorTest, ScanAndComSendTheSelectedLineOrAskForOne)
{
    TSimulateForm& form = openSimulator();
    form.btnScan->click();
    form.btnCom->click();
    // With no line selected, each button only asks for a selection and sends nothing.
    EXPECT_EQ(messages.texts(), (QStringList{"Select code to simulate scan.", "Select code to simulate com."}));
    EXPECT_TRUE(scanned.isEmpty());
    form.eScanCodes->setCurrentRow(2);
    form.eComCodes->setCurrentRow(3);
    form.btnScan->click();
    form.btnCom->click();
    // Row 2 of the scan list and row 3 of the com list are sent.
    EXPECT_EQ(scanned, QStringList{"4006381333933"});
    EXPECT_EQ(comValues, QStringList{"64.21"});
}

TEST_F(SimulatorTest, TheOpeningTabFollowsTheListeningTrigger)
{
    load(AppBuilder()
             .trigger("Scan", "Scan", {P(2, "Wait")})
             .trigger("Scale", "Skale", {P(318, "Weight")})
             .screen("One")
             .action("Wait", "Scripted")
             .action("Weight", "Scripted"));
    // With the scale trigger listening, the window opens on the scale tab; once the scan trigger
    // is also activated, it opens on the scan tab.
    trigger<TTriggerSkale>("Scale")->Activate(false);
    TSimulateForm* form = &openSimulator();
    EXPECT_EQ(form->PageControl->currentWidget(), form->tabSkale);
    closeSimulator();
    trigger<TTriggerScan>("Scan")->Activate(false);
    form = &openSimulator();
    EXPECT_EQ(form->PageControl->currentWidget(), form->tabScan);
}

TEST_F(SimulatorTest, SendGoesToTheScaleListenerOnly)
{
    load(AppBuilder()
             .trigger("Scale", "Skale", {P(318, "Weight")})
             .screen("One")
             .action("Wait", "Scripted")
             .action("Weight", "Scripted"));
    TSimulateForm& form = openSimulator();
    form.eSkale->setText("740");
    form.btnSkale->click();
    // Sending with no active scale trigger reaches no one.
    EXPECT_EQ(Scripted(*panel, "Weight")->Value, "") << "no scale trigger is active";

    trigger<TTriggerSkale>("Scale")->Activate(false);
    form.btnSkale->click();
    EXPECT_EQ(Scripted(*panel, "Weight")->Value, "740");
    form.eSkale->setText("7.5");
    form.btnSkale->click();
    // "7.5" is not an integer, so it is reported once and the weight stays 740.
    EXPECT_EQ(Scripted(*panel, "Weight")->Value, "740");
    EXPECT_EQ(messages.count(), 1) << "a weight that is not an integer is reported";
}

// ---- RFID ----------------------------------------------------------------------------------

class RfidTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // Each outcome action returns faStop, and kinds records which of them ran.
        for (const char* name : {"Read", "Written", "Failed"})
            kinds.on(name, [](TScriptedAction&) { return faStop; });
        // E and F end up as 50 and the read count in the test expectations; C and D are only
        // checked to be non-empty.
        ExecuteSQL("CREATE TABLE rfid_tags (A TEXT, B TEXT, C TEXT, D TEXT, E INTEGER, F INTEGER)");
        // Reader and MultiReader differ only by parameter 206, which makes Reader act on the
        // current line alone.
        load(AppBuilder()
                 .trigger("Reader", "RFIDReader", {P(194, "Tags"), P(195, "Read"), P(196, "Failed"), P(206, "1")})
                 .trigger("MultiReader", "RFIDReader", {P(194, "Tags"), P(195, "Read"), P(196, "Failed")})
                 .trigger("Writer", "RFIDWriter", {P(198, "TagValue"), P(199, "NewEpc"), P(197, "Written"), P(196, "Failed")})
                 .trigger("Locator", "RFIDLocator", {P(209, "Strength"), P(196, "Failed"), P(208, "TagValue")})
                 .screen("One")
                 .action("Wait", "Scripted")
                 .action("TagValue", "Scripted")
                 .action("NewEpc", "Scripted")
                 .action("Strength", "Scripted")
                 .action("Read", "Scripted")
                 .action("Written", "Scripted")
                 .action("Failed", "Scripted"));
        // The Tags definition ties the readers' table name to rfid_tags.
        auto table = std::make_unique<TPelTable>();
        table->name = "Tags";
        table->TableName = "rfid_tags";
        panel->FTables.push_back(std::move(table));
        // Cleared so tests count only the actions their own clicks cause.
        kinds.clearExecuted();
    }
    QStringList rows()
    {
        QStringList out;
        // C and D are left out because their values are not fixed. Ordering by A keeps the
        // comparison independent of insertion order.
        for (auto q = SelectSQL("SELECT A, B, E, F FROM rfid_tags ORDER BY A"); !q->Eof(); q->Next())
            out << QStringList{q->Value(0).toString(), q->Value(1).toString(), q->Value(2).toString(),
                               q->Value(3).toString()}
                       .join(',');
        return out;
    }
};

// No simulator is open here. Activation still makes Reader the current RFID trigger, logs a
// connect error, and moves the main action pointer to Failed.
TEST_F(RfidTest, WithoutTheTagFileActivationLogsAConnectErrorAndMovesToTheErrorAction)
{
    EXPECT_EQ(trigger<ITrigger>("Reader")->Activate(false), faContinue);
    EXPECT_EQ(Pelmora::CurrentRfidTrigger.get(), trigger<ITrigger>("Reader"));
    EXPECT_TRUE(GetLastErrorText().endsWith("RFID error - connect error")) << GetLastErrorText().toStdString();
    EXPECT_EQ(panel->MainActionPointer, panel->FindActionIndex("Failed"));
}

TEST_F(RfidTest, ReadsWriteOneRowPerTagAndCountTheReads)
{
    TSimulateForm& form = openSimulator();
    trigger<ITrigger>("Reader")->Activate(false);
    form.eRfidCodes->setCurrentRow(1);
    form.btnRfidRead->click();
    // The first read of a tag inserts its row with count 1, and each later read adds 1 to the
    // count.
    EXPECT_EQ(rows(), QStringList{"00002,000000000000000000000002,50,1"});
    form.btnRfidRead->click();
    EXPECT_EQ(rows(), QStringList{"00002,000000000000000000000002,50,2"});
    EXPECT_EQ(kinds.executed(), (QStringList{"Read", "Read"}));
    auto q = SelectSQL("SELECT C, D FROM rfid_tags");
    EXPECT_FALSE(q->Value(0).toString().isEmpty());
    EXPECT_FALSE(q->Value(1).toString().isEmpty());

    // The multi reader writes every marked line and ignores the current one alone.
    kinds.clearExecuted();
    trigger<ITrigger>("MultiReader")->Activate(false);
    // The current row 1 is still set, but the multi reader only uses marked lines, so with none it
    // fails.
    form.eRfidCodes->clearSelection();
    form.btnRfidRead->click();
    EXPECT_EQ(kinds.executed(), QStringList{"Failed"});
    EXPECT_TRUE(GetLastErrorText().endsWith("RFID error - error at read"));
    form.eRfidCodes->item(0)->setSelected(true);
    form.eRfidCodes->item(4)->setSelected(true);
    form.btnRfidRead->click();
    EXPECT_EQ(rows(), (QStringList{"00001,000000000000000000000001,50,1", "00002,000000000000000000000002,50,2",
                                   "00005,000000000000000000000005,50,1"}));
}

TEST_F(RfidTest, ASingleReadWithoutACurrentLineRunsTheErrorChain)
{
    TSimulateForm& form = openSimulator();
    trigger<ITrigger>("Reader")->Activate(false);
    // Row -1 leaves no current line to read.
    form.eRfidCodes->setCurrentRow(-1);
    form.btnRfidRead->click();
    EXPECT_EQ(kinds.executed(), QStringList{"Failed"});
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(RfidTest, WritesReplaceTheEpcOfTheMatchingLine)
{
    TSimulateForm& form = openSimulator();
    trigger<ITrigger>("Writer")->Activate(false);
    Scripted(*panel, "NewEpc")->Value = "E2801160600002040000ABCD";

    // The tag value is matched against the EPC field of each line. With no match, the file stays
    // byte for byte the same and Failed runs.
    Scripted(*panel, "TagValue")->Value = "nothing like it";
    form.btnRfidWrite->click();
    EXPECT_EQ(fileBytes(simulateFile("rfid.csv")), DefaultRfid);
    EXPECT_EQ(kinds.executed(), QStringList{"Failed"});
    EXPECT_TRUE(GetLastErrorText().endsWith("RFID error - error at write"));

    kinds.clearExecuted();
    Scripted(*panel, "TagValue")->Value = "000000000000000000000003";
    form.btnRfidWrite->click();
    QByteArray expected = DefaultRfid;
    expected.replace("00003;000000000000000000000003", "00003;E2801160600002040000ABCD");
    EXPECT_EQ(fileBytes(simulateFile("rfid.csv")), expected);
    // The window's list is updated along with the file.
    EXPECT_EQ(form.eRfidCodes->item(2)->text(), "00003;E2801160600002040000ABCD");
    EXPECT_EQ(kinds.executed(), QStringList{"Written"});

    QStringList info;
    trigger<ITrigger>("Writer")->GetDebuginfo(info);
    EXPECT_EQ(info, (QStringList{"  Tag id from TagValue: 000000000000000000000003",
                                 "  New EPC from NewEpc: E2801160600002040000ABCD", "  OnWrite: Written",
                                 "  OnError: Failed"}));
}

TEST_F(RfidTest, ALocateGivesASignalStrengthWithoutAJump)
{
    TSimulateForm& form = openSimulator();
    trigger<ITrigger>("Locator")->Activate(false);
    Scripted(*panel, "TagValue")->Value = "000000000000000000000004";
    // Twenty clicks check that the strength is always an integer from 0 to 99 and that no action
    // runs. The unknown tag that follows runs Failed.
    for (int i = 0; i < 20; ++i) {
        form.btnRfidLocate->click();
        bool ok = false;
        const int strength = Scripted(*panel, "Strength")->Value.toInt(&ok);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(strength >= 0 && strength <= 99) << strength;
    }
    EXPECT_TRUE(kinds.executed().isEmpty());

    Scripted(*panel, "TagValue")->Value = "000000000000000000000009";
    form.btnRfidLocate->click();
    EXPECT_EQ(kinds.executed(), QStringList{"Failed"});
}

TEST_F(RfidTest, OnlyTheCurrentTriggerActsAndDeactivationEndsIt)
{
    TSimulateForm& form = openSimulator();
    trigger<ITrigger>("Writer")->Activate(false);
    form.eRfidCodes->setCurrentRow(0);
    // The writer is the current RFID trigger, so the read button does nothing.
    form.btnRfidRead->click();
    EXPECT_TRUE(rows().isEmpty()) << "the reader is not the current RFID trigger";
    trigger<ITrigger>("Reader")->Activate(false);
    // Deactivation clears the current trigger, and after that no button reaches any reader.
    trigger<ITrigger>("Reader")->Deactivate();
    EXPECT_EQ(Pelmora::CurrentRfidTrigger.get(), nullptr);
    form.btnRfidRead->click();
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(RfidTest, AnEmptyTagValueMatchesOnlyLinesThatHoldATagField)
{
    QFile file(simulateFile("rfid.csv"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // "garbage" has no ";" and so no tag field. "00007;" has an empty one, which the empty tag
    // value matches.
    file.write("garbage\r\n00007;\r\n");
    file.close();
    TSimulateForm& form = openSimulator();
    trigger<ITrigger>("Writer")->Activate(false);
    Scripted(*panel, "TagValue")->Value = "";
    Scripted(*panel, "NewEpc")->Value = "NEW";
    form.btnRfidWrite->click();
    EXPECT_EQ(fileBytes(simulateFile("rfid.csv")), "garbage\r\n00007;NEW\r\n");
    EXPECT_EQ(kinds.executed(), QStringList{"Written"});

    // With no tag line left to match, the write fails and "garbage" stays as it is.
    kinds.clearExecuted();
    form.eRfidCodes->setCurrentRow(1);
    // Deleting the "00007;" line leaves no tag field to match.
    form.findChild<QPushButton*>("btnDeleteRfid")->click();
    form.btnRfidWrite->click();
    EXPECT_EQ(fileBytes(simulateFile("rfid.csv")), "garbage\r\n");
    EXPECT_EQ(kinds.executed(), QStringList{"Failed"});
}

TEST_F(RfidTest, ListItemsStaySingleLinesOfTheFile)
{
    TSimulateForm& form = openSimulator();
    // A pasted line break.
    QGuiApplication::clipboard()->setText("00009;A\nB");
    form.eRfid->clear();
    form.eRfid->paste();
    // The edit keeps the pasted break, so the add must remove it itself.
    ASSERT_TRUE(form.eRfid->text().contains('\n')) << "the edit keeps what was pasted";
    form.findChild<QPushButton*>("btnAddRfid")->click();
    // A new EPC holding line breaks.
    trigger<ITrigger>("Writer")->Activate(false);
    Scripted(*panel, "TagValue")->Value = "000000000000000000000001";
    // Every break becomes one space: CRLF and the lone CR each turn into a single space, giving "X
    // Y Z".
    Scripted(*panel, "NewEpc")->Value = "X\r\nY\rZ";
    form.btnRfidWrite->click();

    ASSERT_EQ(form.eRfidCodes->count(), 6);
    EXPECT_EQ(form.eRfidCodes->item(0)->text(), "00001;X Y Z");
    EXPECT_EQ(form.eRfidCodes->item(5)->text(), "00009;A B");
    const QList<QByteArray> lines = fileBytes(simulateFile("rfid.csv")).split('\n');
    // Splitting six lines that each end with a break gives seven parts.
    EXPECT_EQ(lines.size(), 7);  // six lines and the empty rest after the last break
    closeSimulator();
    // Reopening reads six lines back, so no item was split across lines of the file.
    EXPECT_EQ(openSimulator().eRfidCodes->count(), 6);
}
