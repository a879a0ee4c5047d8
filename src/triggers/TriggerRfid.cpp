/*
 * Simulates RFID hardware over a list of tag lines, each of the form "id;epc". Activate makes the
 * trigger the current RFID trigger and reports a connect error when the simulation file is
 * missing. Simulate lets only the current trigger act and hands the tag list to its kind's
 * SimulateOperation. The reader stores chosen lines in a table, the writer replaces a tag's EPC,
 * and the locator returns a random value for a found EPC. Failures log and run the error chain
 * through Fail.
 */
#include "triggers/TriggerRfid.h"

#include "engine/ErrorLog.h"
#include "library/PelmoraUtilsDefinition.h"
#include "library/PelmoraUtilsPaths.h"
#include "engine/PelmoraUtilsTables.h"
#include "platform/DateTimeFormat.h"
#include "triggers/TriggerKind.h"
#include "triggers/RfidTags.h"
#include "engine/StatementServices.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QRandomGenerator>

// The id is the text before the first ';', or the whole line when it has none.
QString RfidTagId(const QString& line) { return line.section(QLatin1Char(';'), 0, 0); }
QString RfidEpc(const QString& line)
{
    // Everything after the first ';' is the EPC, further ';' included: "a;b;c" gives "b;c". A line
    // without ';' gives a null string.
    const int at = line.indexOf(QLatin1Char(';'));
    return at < 0 ? QString() : line.mid(at + 1);
}

namespace {
// Returns the index of the first tag line whose EPC equals the given one, or -1. With repeated
// EPCs the earliest line wins.
int findEpc(const QStringList& lines, const QString& epc)
{
    // A line without ";" holds no tag, not a tag with an empty EPC.
    for (int i = 0; i < lines.size(); ++i)
        if (lines.at(i).contains(QLatin1Char(';')) && RfidEpc(lines.at(i)) == epc) return i;
    return -1;
}
}  // namespace

// ---- common --------------------------------------------------------------------------------

TTriggerRfid::~TTriggerRfid()
{
    // Clears the global pointer only while it still points here, so a trigger that became current
    // later keeps its place.
    if (Pelmora::CurrentRfidTrigger.get() == static_cast<ITrigger*>(this)) Pelmora::CurrentRfidTrigger.clear();
}

TFlowAction TTriggerRfid::Activate(bool background)
{
    // The trigger becomes current before the file check and stays current after the error jump.
    Pelmora::CurrentRfidTrigger = this;
    if (!QFileInfo::exists(GetAppDataPath(QStringLiteral("Simulate")) + QStringLiteral("rfid.csv"))) {
        LogError(QStringLiteral("RFID error"), QStringLiteral("connect error"), background);
        // A background run moves its own counter and shows nothing.
        if (AppPanel && background) AppPanel->GotoActionBackground(FOnError);
        else if (AppPanel) AppPanel->GotoAction(FOnError);
    }
    // Both paths return faContinue. The error path only moves the panel to FOnError and does not
    // call Run.
    return faContinue;
}

void TTriggerRfid::Deactivate()
{
    if (Pelmora::CurrentRfidTrigger.get() == static_cast<ITrigger*>(this)) Pelmora::CurrentRfidTrigger.clear();
}

int TTriggerRfid::Simulate()
{
    // A trigger that is not current does nothing and returns 0, so the caller can try the next
    // one.
    if (Pelmora::CurrentRfidTrigger.get() != static_cast<ITrigger*>(this)) return 0;
    IRfidTags* tags = Pelmora::RfidTags;
    if (!tags || !AppPanel) return 0;
    SimulateOperation(*tags);
    // Returns 1 even when the operation ended in its error chain.
    return 1;
}

void TTriggerRfid::Fail(const QString& details)
{
    LogError(QStringLiteral("RFID error"), details);
    JumpAndRun(FOnError);
}

void TTriggerRfid::JumpAndRun(const QString& action)
{
    // Relies on a live panel, which Simulate has checked before any SimulateOperation runs.
    AppPanel->GotoAction(action);
    AppPanel->Run();
}

void TTriggerRfid::BeepIfWanted() const
{
    // Any volume above zero sounds the system beep; the level itself is not used.
    if (FVolume > 0) QApplication::beep();
}

QString TTriggerRfid::ActionValue(const QString& name) const
{
    return AppPanel ? AppPanel->GetActionValue(name, false) : QString();
}

// ---- reader --------------------------------------------------------------------------------

void TTriggerRFIDReader::Init(const QStringList& p)
{
    FTable = GetPropStr("$0194", p);
    FOnRead = GetPropStr("$0195", p);
    FOnError = GetPropStr("$0196", p);
    FSingleRead = GetPropBool("$0206", p, false);
    FVolume = GetPropInt("$0223", p, 0);
}

void TTriggerRFIDReader::GetDebuginfo(QStringList& sl)
{
    sl << "  Write tags to " + FTable << "  OnRead: " + FOnRead << "  OnError: " + FOnError;
}

void TTriggerRFIDReader::SimulateOperation(IRfidTags& tags)
{
    // A missing table leaves sqlTable empty. Every chosen line is then skipped, and the read error
    // follows.
    TPelTable* table = AppPanel->TableByName(FTable);
    const QString sqlTable = table ? GetTableSqlName(*table, AppPanel) : QString();
    const QStringList lines = tags.RfidLines();
    QList<int> chosen;
    // Single read takes the selected line only when its index is in range; otherwise the marked
    // indexes are taken as the tag list gives them.
    if (FSingleRead) {
        const int at = tags.RfidSelectedIndex();
        if (at >= 0 && at < lines.size()) chosen << at;
    } else {
        chosen = tags.RfidMarkedIndexes();
    }
    // Without its table (already reported by the look-up) nothing can be written.
    int written = 0;
    for (int at : chosen) {
        // Skipped indexes are not counted, so only rows actually written decide between success
        // and error.
        if (at < 0 || at >= lines.size() || sqlTable.isEmpty()) continue;
        WriteTagRow(sqlTable, lines.at(at));
        ++written;
    }
    // No written row takes the error chain. This covers an empty selection, bad indexes and a
    // missing table.
    if (written == 0) Fail(QStringLiteral("error at read"));
    else JumpAndRun(FOnRead);
}

void TTriggerRFIDReader::WriteTagRow(const QString& sqlTable, const QString& line)
{
    // Keeps one row per tag id. Column A holds the id, B the EPC, C and D the current date and
    // time, E the constant 50 and F the read count.
    const QString tagId = RfidTagId(line);
    const QDateTime now = QDateTime::currentDateTime();
    const TDateTime stamp = DateTimeFromQDateTime(now);
    const TSqlParams values{{"b", RfidEpc(line)}, {"c", DateToStr(stamp)}, {"d", TimeToStr(stamp)},
                            {"e", 50}, {"a", tagId}};
    // Counts the rows with this id; F of the last row read becomes the previous count.
    auto rows = SelectSQL("SELECT F FROM " + sqlTable + " WHERE A = :a", {{"a", tagId}}, false, true);
    int count = 0;
    qint64 reads = 0;
    for (; !rows->Eof(); rows->Next()) {
        ++count;
        reads = rows->Value(0).toLongLong();
    }
    // Releases the result set before the same table is written.
    rows.reset();
    // Exactly one existing row is updated with its count plus one, so F 3 becomes 4. No row, or
    // several duplicates, leads to inserting a new row with count 1.
    if (count == 1) {
        TSqlParams p = values;
        p.append({"f", reads + 1});
        ExecuteSQL("UPDATE " + sqlTable + " SET B = :b, C = :c, D = :d, E = :e, F = :f WHERE A = :a", p);
    } else {
        TSqlParams p = values;
        p.append({"f", 1});
        ExecuteSQL("INSERT INTO " + sqlTable + " (A, B, C, D, E, F) VALUES (:a, :b, :c, :d, :e, :f)", p);
    }
    // Beeps once per row written.
    BeepIfWanted();
}

// ---- writer --------------------------------------------------------------------------------

void TTriggerRFIDWriter::Init(const QStringList& p)
{
    FTagId = GetPropStr("$0198", p);
    FNewEpc = GetPropStr("$0199", p);
    FOnWrite = GetPropStr("$0197", p);
    FOnError = GetPropStr("$0196", p);
    FVolume = GetPropInt("$0223", p, 0);
}

void TTriggerRFIDWriter::GetDebuginfo(QStringList& sl)
{
    sl << "  Tag id from " + FTagId + ": " + ActionValue(FTagId)
       << "  New EPC from " + FNewEpc + ": " + ActionValue(FNewEpc) << "  OnWrite: " + FOnWrite
       << "  OnError: " + FOnError;
}

void TTriggerRFIDWriter::SimulateOperation(IRfidTags& tags)
{
    const QString tag = ActionValue(FTagId);
    const QString newEpc = ActionValue(FNewEpc);
    const QStringList lines = tags.RfidLines();
    // The tag is found by its current EPC, matched against the value of the tag-id action.
    const int at = findEpc(lines, tag);
    if (at < 0) {
        Fail(QStringLiteral("error at write"));
        return;
    }
    // Keeps the tag id and replaces the EPC part, so "7;OLD" with new EPC "NEW" becomes "7;NEW".
    tags.ReplaceRfidItem(at, RfidTagId(lines.at(at)) + ";" + newEpc);
    BeepIfWanted();
    JumpAndRun(FOnWrite);
}

// ---- locator -------------------------------------------------------------------------------

void TTriggerRFIDLocator::Init(const QStringList& p)
{
    FSendResultTo = GetPropStr("$0209", p);
    FOnError = GetPropStr("$0196", p);
    FEpc = GetPropStr("$0208", p);
    FVolume = GetPropInt("$0223", p, 0);
}

void TTriggerRFIDLocator::GetDebuginfo(QStringList& sl)
{
    sl << "  Epc is from " + FEpc + ": " + ActionValue(FEpc) << "  Result to: " + FSendResultTo
       << "  OnError: " + FOnError;
}

void TTriggerRFIDLocator::SimulateOperation(IRfidTags& tags)
{
    // A found EPC leads to no success jump, only the result value and the beep.
    if (findEpc(tags.RfidLines(), ActionValue(FEpc)) < 0) {
        Fail(QStringLiteral("error at read"));
        return;
    }
    if (IAction* target = AppPanel->FindAction(FSendResultTo))
        target->SetValue(QString(), QString::number(QRandomGenerator::global()->bounded(100)));
    BeepIfWanted();
}

void RegisterTriggerRfid()
{
    RegisterTriggerKind<TTriggerRFIDReader>("RFIDReader");
    RegisterTriggerKind<TTriggerRFIDWriter>("RFIDWriter");
    RegisterTriggerKind<TTriggerRFIDLocator>("RFIDLocator");
}
