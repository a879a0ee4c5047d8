/*
 * Runs the operation chosen by number in FOperation: it computes a text or number, works on
 * tables, rows and files, or sends notices to the listed actions. Init first fixes the number,
 * then reads only the properties that this number uses. Execute clears FResult, runs the branch
 * for that number and, unless the branch returns early, writes FResult to FSendResultTo through
 * SendResult. The last result also stays in FValue. SetValue, Notify and AddCallStack read and
 * change FValue from outside a run. Writes made by a background run go through the main thread.
 */
#include "actions/ActionOperation.h"

#include "library/PelmoraUtilsDefinition.h"
#include "platform/DateTimeFormat.h"

#include <QDateTime>
#include "engine/Messages.h"

#include <nlohmann/json.hpp>

namespace {

// Maps an older operation name to its number. The names are unique, so at most one entry matches.
struct TOlderName {
    const char* Name;
    int Operation;
};
// For example, "Show" gives 19, which Execute turns into an ntShow notice to the listed actions.
const TOlderName OlderNames[] = {
    {"Show", 19}, {"Hide", 20}, {"Enable", 21}, {"Disable", 22}, {"Color", 23},
    {"TextColor", 24}, {"Clear", 18}, {"SetValues", 25}, {"Refresh", 27}, {"SetVariables", 33},
};

struct TOlderFlag {
    const char* Code;
    int Operation;
};
// The first flag that is set wins, in this order.
const TOlderFlag OlderFlags[] = {
    {"$0038", 1}, {"$0033", 2}, {"$0035", 3}, {"$0039", 4}, {"$0095", 5}, {"$0097", 6},
    {"$0099", 7}, {"$0167", 9}, {"$0268", 17}, {"$0185", 8}, {"$0189", 12}, {"$0234", 99},
    {"$0243", 13}, {"$0244", 14}, {"$0252", 15}, {"$0256", 16}, {"$0183", 10}, {"$0186", 11},
    {"$0037", 0},
};

// "$0293": records split by character 1, fields by character 11; the older "$0283": groups
// of four ";"-separated items (enabled, display name, action, local name).
QList<TImportField> ReadImportFields(const QStringList& properties)
{
    // The newer map, when present, replaces the older list completely.
    QList<TImportField> out;
    const QString map = GetPropStr("$0293", properties);
    if (!map.trimmed().isEmpty()) {
        // Empty records are skipped, and a record with missing fields gets empty strings for them.
        for (const QString& record : map.split(QChar(1), Qt::SkipEmptyParts)) {
            const QStringList f = record.split(QChar(11));
            TImportField field;
            field.FieldName = f.value(0);
            // The import action is clamped to 0..4, so a stored 9 becomes 4 and a value that is
            // not a number becomes 0.
            field.ImportAction = static_cast<TImportAction>(qBound(0, f.value(1).toInt(), 4));
            field.Value = f.value(2);
            out.append(field);
        }
        return out;
    }
    const QStringList items = SplitToList(GetPropStr("$0283", properties), ';');
    // Only complete groups of four are read. For example, 6 items give one group and the last 2
    // are dropped. A group counts only when its first item is "1".
    for (qsizetype i = 0; i + 3 < items.size(); i += 4)
        if (items.at(i) == QLatin1String("1"))
            out.append(TImportField{items.at(i + 3), iaActionValue, items.at(i + 2)});
    return out;
}

}  // namespace

void TActionOperation::ReadOperation(const QStringList& properties)
{
    // An explicit number wins. The older name and the older flags are used only when it is
    // missing.
    FOperation = GetPropInt("$0269", properties, -1);
    if (FOperation != -1) return;
    FActionOperation = GetPropStr("$0144", properties);
    // An empty name or "Nothing" sends the lookup to the flags instead.
    if (!FActionOperation.isEmpty() && FActionOperation != QLatin1String("Nothing")) {
        for (const TOlderName& n : OlderNames)
            if (FActionOperation == QLatin1String(n.Name)) FOperation = n.Operation;
    } else {
        for (const TOlderFlag& f : OlderFlags)
            if (GetPropBool(QLatin1String(f.Code), properties, false)) {
                FOperation = f.Operation;
                break;
            }
    }
    // An unknown operation stays -1. ReadProperties then reads nothing and Execute only calls
    // SendResult with an empty target, so the action does nothing.
    if (FOperation == -1) ReportError("Error in action " + FName, QStringLiteral("Unknown operation"));
}

void TActionOperation::Init(const QStringList& properties)
{
    // The show-dialog flag changes only when the property is present. Otherwise it keeps its
    // default.
    if (!GetPropStr("$0166", properties).isEmpty()) FShowDialog = GetPropBool("$0166", properties, true);
    FIgnoreError = GetPropBool("$0217", properties, false);
    FStopOnError = GetPropBool("$0253", properties, true);
    FGoToError = GetPropStr("$0241", properties);
    // The operation must be known first, because ReadProperties chooses which properties to read
    // from it.
    ReadOperation(properties);
    ReadProperties(properties);
}

void TActionOperation::ReadProperties(const QStringList& p)
{
    // value1 fills the first value source from the given codes. readValue1 uses the common codes,
    // and the row case uses others.
    auto value1 = [&](const char* use, const char* action, const char* fixed) {
        FUseActionValue1 = GetPropBool(QLatin1String(use), p, false);
        FActionValue1 = GetPropStr(QLatin1String(action), p);
        FStaticValue1 = GetPropStr(QLatin1String(fixed), p);
    };
    auto readValue1 = [&] { value1("$0030", "$0032", "$0031"); };
    auto readValue2 = [&] {
        FUseActionValue2 = GetPropBool("$0042", p, false);
        FActionValue2 = GetPropStr("$0044", p);
        FStaticValue2 = GetPropStr("$0043", p);
    };
    auto readValue3 = [&] {
        FUseActionValue3 = GetPropBool("$0235", p, false);
        FActionValue3 = GetPropStr("$0237", p);
        FStaticValue3 = GetPropStr("$0236", p);
    };
    auto readList = [&] {
        FActionToOperateOn = GetPropStr("$0143", p);
        FUseNameToOperateOn = GetPropBool("$0172", p, false);
    };
    auto readText = [&] {
        FTextFrom = GetPropInt("$0115", p, 0);
        FTextStart = GetPropInt("$0040", p, 0);
        FTextEnd = GetPropInt("$0041", p, 0);
    };

    // Each case reads only the fields its Execute branch uses. Fields from other cases keep their
    // defaults.
    switch (FOperation) {
    case 0: case 1: case 11: case 12: case 15: case 34: case 36:
        FSendResultTo = GetPropStr("$0029", p);
        readValue1();
        break;
    case 2:
        FSendResultTo = GetPropStr("$0029", p);
        FOperator = GetPropStr("$0034", p);
        readValue1();
        readValue2();
        break;
    case 3:
        FSendResultTo = GetPropStr("$0029", p);
        FOperator = GetPropStr("$0036", p);
        readValue1();
        readValue2();
        readText();
        break;
    case 4:
        FSendResultTo = GetPropStr("$0029", p);
        readValue1();
        readText();
        break;
    case 5:
        FOperator = GetPropStr("$0096", p);
        FTableName = GetPropStr("$0093", p);
        FSkipImportWizard = GetPropBool("$0294", p, false);
        FSeparator = GetPropStr("$0295", p);
        // An empty separator falls back to ";".
        if (FSeparator.isEmpty()) FSeparator = QStringLiteral(";");
        FImportDateFormat = GetPropStr("$0302", p);
        FExportHeader = GetPropBool("$0240", p, false);
        FOverwrite = GetPropBool("$0258", p, false);
        FArchive = GetPropBool("$0312", p, false);
        // Only export and import have a result target, a third value and a list of actions.
        if (FOperator == QLatin1String("Export") || FOperator == QLatin1String("Import")) {
            FSendResultTo = GetPropStr("$0105", p);
            readValue3();
            readList();
        }
        if (FOperator == QLatin1String("Import")) FImportFields = ReadImportFields(p);
        break;
    case 6:
        FOperator = GetPropStr("$0098", p);
        FTableName = GetPropStr("$0093", p);
        value1("$0102", "$0103", "$0101");
        // Only the row count sends a result, so the other row operators keep FSendResultTo empty.
        if (FOperator == QLatin1String("Num of Rows")) FSendResultTo = GetPropStr("$0105", p);
        break;
    case 7:
        FOperator = GetPropStr("$0100", p);
        FTableName = GetPropStr("$0093", p);
        FColumnName = GetPropStr("$0104", p);
        FSendResultTo = GetPropStr("$0105", p);
        break;
    case 8:
        FSendResultTo = GetPropStr("$0029", p);
        FSearch = GetPropStr("$0184", p);
        readValue1();
        readValue2();
        break;
    case 9:
        FExpression = GetPropStr("$0168", p);
        FSendResultTo = GetPropStr("$0029", p);
        break;
    case 10:
        FSendResultTo = GetPropStr("$0029", p);
        FSearch = GetPropStr("$0184", p);
        readValue1();
        break;
    case 13: case 14: case 16:
        FSendResultTo = GetPropStr("$0029", p);
        break;
    case 17:
        FSendResultTo = GetPropStr("$0029", p);
        FExpression = GetPropStr("$0168", p);
        FUseRegExReplace = GetPropBool("$0309", p, false);
        if (FUseRegExReplace) FRegExReplace = GetPropStr("$0308", p);
        readValue2();
        break;
    case 18: case 19: case 20: case 21: case 22: case 27:
        readList();
        break;
    case 23: case 24:
        readList();
        FUseActionValue1 = GetPropBool("$0169", p, false);
        FActionValue1 = GetPropStr("$0170", p);
        // A fixed colour is stored as the signed decimal of its 32-bit value. The default
        // 0xFFFF0000 gives "-65536".
        if (!FUseActionValue1)
            FStaticValue1 = QString::number(static_cast<qint32>(GetPropColor("$0005", p, 0xFFFF0000u)));
        break;
    case 25:
        FActionToOperateOn = GetPropStr("$0143", p);
        FSearch = GetPropStr("$0184", p);
        break;
    case 26:
        FSearch = GetPropStr("$0184", p);
        FSeparator = GetPropStr("$0295", p);
        FExportHeader = GetPropBool("$0240", p, false);
        FOverwrite = GetPropBool("$0258", p, false);
        FArchive = GetPropBool("$0312", p, false);
        FCustomizable = GetPropBool("$0347", p, false);
        FSendResultTo = GetPropStr("$0105", p);
        readValue3();
        break;
    case 28:
        readValue1();
        FServer = GetPropStr("$0348", p);
        FSendResultTo = GetPropStr("$0105", p);
        break;
    case 29:
        readValue1();
        break;
    case 30:
        FSendResultTo = GetPropStr("$0029", p);
        readValue1();
        readValue2();
        break;
    case 31:
        readValue1();
        readValue2();
        break;
    case 32:
        FTable = GetPropStr("$0184", p);
        readValue1();
        break;
    case 33:
        FActionToOperateOn = GetPropStr("$0143", p);
        break;
    case 35:
        FTableName = GetPropStr("$0093", p);
        readValue2();
        break;
    case 37:
        FFunctionScreen = GetPropStr("$0299", p);
        break;
    case 99:
        readValue1();
        readValue2();
        readValue3();
        break;
    default:
        break;
    }
}

// Gives the fixed text, or the named action's value, which is empty when there is no panel.
QString TActionOperation::SourceText(bool useAction, const QString& action, const QString& fixed)
{
    if (!useAction) return fixed;
    return AppPanel ? AppPanel->GetActionValueEx(action, this) : QString();
}

QString TActionOperation::Value1() { return SourceText(FUseActionValue1, FActionValue1, FStaticValue1); }
QString TActionOperation::Value2() { return SourceText(FUseActionValue2, FActionValue2, FStaticValue2); }
QString TActionOperation::Value3() { return SourceText(FUseActionValue3, FActionValue3, FStaticValue3); }

void TActionOperation::WriteValue(const QString& name, const QString& value, bool background)
{
    // The guarded pointer lets the main-thread call skip a panel that was destroyed in the
    // meantime.
    QPointer<TAppPanel> panel = AppPanel;
    if (!panel) return;
    if (!background) {
        panel->SetActionValue(name, value);
        return;
    }
    // A background run must not touch action values from the worker, so the write is queued to the
    // main thread, and the worker waits for it.
    RunOnMainThreadAndWait([panel, name, value] {
        if (panel) panel->SetActionValue(name, value);
    });
}

void TActionOperation::SendResult(bool background)
{
    // With no target, even FValue keeps the previous result.
    if (FSendResultTo.isEmpty()) return;
    FValue = FResult;
    // When the target is this action itself, FValue already holds the result, so nothing is
    // written.
    if (FSendResultTo != FName) WriteValue(FSendResultTo, FResult, background);
}

TFlowAction TActionOperation::Execute(bool background)
{
    // FResult is cleared first, so a branch that sets nothing sends an empty result.
    FResult.clear();
    switch (FOperation) {
    case 0: FResult = Value1(); break;
    // For example, a Value1 of "abc" gives "3".
    case 1: FResult = QString::number(Value1().length()); break;
    case 2: FResult = Calculate(Value1(), FOperator, Value2()); break;
    case 3: case 4: ExecuteText(); break;
    // The cases that return here skip SendResult, so their branches write their own results.
    case 5: return ExecuteTable(background);
    case 6: return ExecuteRows(background);
    case 7: return ExecuteColumn(background);
    case 8: ExecuteLookup(); break;
    case 9: ExecuteExpression(); break;
    case 10: ExecuteTranslate(background); break;
    case 11: ExecuteBarcodePart(); break;
    case 12: ExecuteParameter(); break;
    case 13: FResult = FormatDateTime(QStringLiteral("hh:nn:ss"), DateTimeFromQDateTime(QDateTime::currentDateTime())); break;
    case 14: FResult = FormatDateTime(QStringLiteral("hhnnsszzz"), DateTimeFromQDateTime(QDateTime::currentDateTime())); break;
    case 15: return ExecuteDownload(background);
    case 16: return ExecuteScan(background);
    case 17: ExecuteRegEx(); break;
    case 18: ExecuteClear(background); return faNext;
    case 19: NotifyTargets(ntShow, QString(), background); return faNext;
    case 20: NotifyTargets(ntHide, QString(), background); return faNext;
    case 21: NotifyTargets(ntEnable, QString(), background); return faNext;
    case 22: NotifyTargets(ntDisable, QString(), background); return faNext;
    case 23: NotifyTargets(ntColor, ColourParameter(), background); return faNext;
    case 24: NotifyTargets(ntTextColor, ColourParameter(), background); return faNext;
    case 25: ExecuteSetValues(background); return faNext;
    case 26:
        // A false result ends the step without sending anything. True falls through to SendResult.
        if (!ExecuteExportSearch(background)) return faNext;
        break;
    case 27:
        // A background run has no screen to refresh.
        if (background) break;
        // Only the foreground refreshes. A background run falls through to SendResult, which
        // writes nothing because this case reads no target.
        NotifyTargets(ntRefresh, QString(), background);
        return faNext;
    case 30: ExecuteReadSetting(background); break;
    case 31: ExecuteWriteSetting(background); return faNext;
    case 33: ExecuteSetVariables(background); return faNext;
    case 34: ExecuteFileExists(); break;
    case 35: ExecuteOffline(); return faNext;
    case 36: ExecuteDeleteFile(); break;
    case 37: ExecuteFunction(background); break;
    case 28: ExecuteUpload(background); break;
    case 29: ExecuteNotification(background); return faNext;
    case 32: ExecuteSelectRow(background); break;
    case 99: ExecuteChangeCds(); return faNext;
    default: break;
    }
    // This is the common end for the cases that broke out of the switch.
    SendResult(background);
    return faNext;
}

void TActionOperation::SetValue(const QString& name, const QString& value)
{
    // Any name other than "SCAN" only sets this action's own value.
    if (name != QLatin1String("SCAN")) {
        FValue = value;
        return;
    }
    // A scanned value goes to the result target: it is kept here when the target is this action,
    // and otherwise written to the named action.
    if (FSendResultTo.isEmpty()) return;
    if (FSendResultTo == FName) FValue = value;
    else if (AppPanel) AppPanel->SetActionValue(FSendResultTo, value);
}

void TActionOperation::Notify(TNotifyType aType, const QString& params)
{
    // Only a clear with the parameter "op" empties the value. Other notices are ignored.
    if (aType == ntClear && params == QLatin1String("op")) FValue.clear();
}

void TActionOperation::AddCallStack(nlohmann::ordered_json& stackItem)
{
    // The value goes into the call-stack entry as a UTF-8 string.
    stackItem["value"] = FValue.toStdString();
}

void TActionOperation::GetDebuginfo(QStringList& sl)
{
    // Sources are read with the false flag, for display only.
    auto source = [this](bool useAction, const QString& action, const QString& fixed) -> QString {
        if (!useAction) return "static value: " + fixed;
        const QString value = AppPanel ? AppPanel->GetActionValue(action, this, false) : QString();
        return "action " + action + ": " + value;
    };
    // Both sources are resolved up front, even for cases that do not show them.
    const QString s1 = source(FUseActionValue1, FActionValue1, FStaticValue1);
    const QString s2 = source(FUseActionValue2, FActionValue2, FStaticValue2);
    auto listLines = [&](const QString& title) {
        sl << title;
        for (const QString& item : SplitToList(FActionToOperateOn, ';')) sl << "  " + item;
    };
    switch (FOperation) {
    case 0: sl << "Operation none" << "Value from " + s1; break;
    case 15: sl << "Download" << "Value from " + s1; break;
    case 34: sl << "Operation file exists" << "Value from " + s1; break;
    case 36: sl << "Operation delete file" << "Value from " + s1; break;
    case 1: sl << "Operation text size" << "Text from " + s1; break;
    case 2: sl << "Operation math " + FOperator << "Value1 from " + s1 << "Value2 from " + s2; break;
    case 3:
        sl << "Operation text " + FOperator;
        if (FOperator == QLatin1String("Add")) {
            sl << "Text1 from " + s1 << "Text2 from " + s2;
        } else if (FOperator == QLatin1String("Delete")) {
            sl << "Text from " + s1;
            sl << (FTextFrom == 1 ? "From end " : "From begining ") + QString::number(FTextStart);
        }
        break;
    case 4:
        sl << "Operation text copy from " + QString::number(FTextStart) + " to " + QString::number(FTextEnd) +
                  (FTextFrom == 1 ? " from the end" : "");
        sl << "Text1 from " + s1;
        break;
    case 5: sl << FOperator + " table " + FTableName; break;
    case 6:
        sl << "Operation row " + FOperator + " on table " + FTableName;
        if (FOperator == QLatin1String("Delete Single Row")) {
            if (FUseActionValue1)
                sl << "Delete row (value from action " + FActionValue1 + "): " +
                          (AppPanel ? AppPanel->GetActionValue(FActionValue1, this, false) : QString());
            else
                sl << "Delete row (static value): " + FStaticValue1;
        }
        break;
    case 7:
        sl << "Operation column " + FOperator + " on table " + FTableName + " and column " + FColumnName;
        break;
    case 8:
        sl << "Read setting from " + FSearch << "Key from " + s1 << "If not found use value from " + s2;
        break;
    case 9: sl << "Expression: " + FExpression; break;
    case 17: sl << "RegEx: " + FExpression; break;
    case 10: sl << "Translate from " + FSearch; break;
    case 26: sl << "Export from " + FSearch; break;
    case 11: sl << "Get barcode part" << "Part is " + s1; break;
    case 12: sl << "Read parameter" << "Parameter name is " + s1; break;
    case 13: sl << "Speech to text"; break;
    case 14: sl << "OCR"; break;
    case 16: sl << "Scan"; break;
    case 37: sl << "Function"; break;
    case 99: sl << "Change CDS"; break;
    case 18: listLines("Clear"); break;
    case 19: listLines("Show"); break;
    case 20: listLines("Hide"); break;
    case 21: listLines("Enable"); break;
    case 22: listLines("Disable"); break;
    case 23: listLines("Set color"); break;
    case 24: listLines("Set text color"); break;
    case 25: listLines("Set values"); break;
    case 27: listLines("Refresh"); break;
    case 33: listLines("Set variables"); break;
    case 28: sl << "Upload to " + FServer << "Filter from " + s1; break;
    case 29: sl << "Operation notification" << s1; break;
    case 30: sl << "Read value" << "Key " + s1 << "Default " + s2; break;
    case 31: sl << "Write value" << s1 << "Value " + s2; break;
    case 32: sl << "Select row " + s1 + " in table " + FTable; break;
    case 35: sl << "Operation on table " + FTableName << "Value from " + s2; break;
    default: sl << "Operation none"; break;
    }
    // The last result and its target close every listing, whatever the operation.
    sl << "Result: " + FValue;
    sl << "Send to: " + FSendResultTo;
}

void RegisterActionOperation()
{
    RegisterPlainAction<TActionOperation>(QStringLiteral("Mathematical"));
}
