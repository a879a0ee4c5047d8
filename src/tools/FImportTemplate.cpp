// The import dialog's server-side templates: loading one, applying it, setting it up and
// saving it.

#include "tools/FImport.h"

#include "engine/PelmoraClassesGlobals.h"
#include "library/DataServer.h"
#include "library/PelmoraUtilsHttp.h"
#include "engine/Messages.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <stdexcept>

using nlohmann::ordered_json;

namespace {

std::string Utf8(const QString& text)
{
    // toStdString encodes as UTF-8, which is the form the JSON values are built from.
    return text.toStdString();
}

QString Flag(const QCheckBox* box)
{
    // Flags are stored as the strings "1" and "0", and ApplyTemplateSettings compares them with
    // "1".
    return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
}

// The template's entry for a field, or null.
const ordered_json* TemplateEntry(const ordered_json& fields, const QString& fieldName)
{
    // A missing "Fields" member arrives as a null value and yields no entries. With duplicate
    // FieldNames the first entry wins.
    if (!fields.is_array()) return nullptr;
    for (const ordered_json& entry : fields)
        if (entry.is_object() && JsonMemberText(entry, "FieldName") == fieldName) return &entry;
    return nullptr;
}

}  // namespace

void TImportForm::LoadTemplate()
{
    // Clearing first means an early return or an error leaves no template and hides "Setup".
    jsonTemplate.reset();
    FTemplateServer = false;
    const QString server = Pelmora::CdsApiServer;
    if (server.isEmpty()) return;
    ordered_json request = DataServerRequest(QStringLiteral("LoadImportTemplate"));
    request["actionname"] = Utf8(OperationName);
    try {
        const ordered_json reply = ParseJsonObject(HttpPostText(server, QString::fromStdString(request.dump())));
        // An error reply means the server keeps no templates, so FTemplateServer stays false.
        if (reply.contains("error")) return;
        // Once the server has answered, "Setup" is offered even when no template is stored for
        // this operation.
        FTemplateServer = true;
        const QString text = JsonMemberText(reply, "template");
        if (text.isEmpty()) return;
        ordered_json parsed = ParseJson(text.toUtf8());
        // Template text that is not a JSON object is ignored; if parsing throws, the catch below
        // also withdraws "Setup".
        if (parsed.is_object()) jsonTemplate = std::move(parsed);
    } catch (const std::exception&) {
        // A server that cannot answer offers no template; the dialog works without one.
        FTemplateServer = false;
    }
}

void TImportForm::ApplyTemplateSettings()
{
    const ordered_json& t = *jsonTemplate;
    // Only keys present in the template overwrite a control; absent keys keep the values already
    // set.
    auto apply = [&t](const char* name, const std::function<void(const QString&)>& set) {
        if (t.contains(name)) set(JsonMemberText(t, name));
    };
    apply("Delimiter", [this](const QString& v) { eDelimiter->setText(v); });
    apply("Header", [this](const QString& v) { cbHeader->setChecked(v == QLatin1String("1")); });
    apply("DeleteRows", [this](const QString& v) { cbClear->setChecked(v == QLatin1String("1")); });
    apply("SkipErrors", [this](const QString& v) { cbSkipErrors->setChecked(v == QLatin1String("1")); });
    apply("DateFormat", [this](const QString& v) { cbDateFormat->SetText(v); });
    apply("Mode", [this](const QString& v) { cbMode->SetText(v); });
    apply("Key", [this](const QString& v) { eKeyCols->setText(v); });
}

void TImportForm::ApplyTemplateRows()
{
    const ordered_json& t = *jsonTemplate;
    const ordered_json fields = t.contains("Fields") ? t["Fields"] : ordered_json();
    const QPixmap ok = ImportImage(TImportImage::GreenOk);
    const QPixmap notOk = ImportImage(TImportImage::RedNotOk);
    for (TMyImportField* row : std::as_const(FFields)) {
        // Rows of predefined rules have no FieldName and take nothing from the template.
        if (row->FieldName.isEmpty()) continue;
        const ordered_json* entry = TemplateEntry(fields, row->FieldName);
        if (!entry) continue;
        // Only "0" unchecks the row; any other value, or none, leaves the check as it is.
        if (JsonMemberText(*entry, "Visible") == QLatin1String("0")) row->Check->setChecked(false);
        if (entry->contains("DisplayName")) row->Lbl->setText(JsonMemberText(*entry, "DisplayName"));
        const QString action = JsonMemberText(*entry, "Action");
        const QString value = JsonMemberText(*entry, "Value");
        if (action == QLatin1String("Skip")) {
            row->SetImportWhat(iwSkip);
        } else if (action == QLatin1String("Const")) {
            row->SetImportWhat(iwConst, value);
        } else if (action == QLatin1String("Column")) {
            // The match ignores letter case, and the row shows the file's own spelling: a template
            // value "name" against the file column "Name" gives "Name".
            const int column = ColumnIndex(value);
            if (column >= 0) {
                row->SetImportWhat(iwField, FColumns.at(column));
                row->Img->setPixmap(ok);
            } else {
                // The row keeps its default mapping.
                row->Img->setPixmap(notOk);
                // This function only ever sets FMismatch and never clears it.
                FMismatch = true;
            }
        }
    }
}

void TImportForm::UpdateTemplateButtons()
{
    // Outside setup the dialog shows "Setup", plus "Update" when a template is loaded; inside
    // setup it shows "Save", "Cancel" and "Reset".
    btnTemplate->setVisible(FTemplateServer && !FTemplateMode);
    btnUpdateTemplate->setVisible(FTemplateServer && !FTemplateMode && jsonTemplate.has_value());
    btnSaveTemplate->setVisible(FTemplateMode);
    btnCancelTemplate->setVisible(FTemplateMode);
    btnReset->setVisible(FTemplateMode);
}

ordered_json TImportForm::BuildTemplate() const
{
    ordered_json t = ordered_json::object();
    t["Header"] = Utf8(Flag(cbHeader));
    t["DeleteRows"] = Utf8(Flag(cbClear));
    t["SkipErrors"] = Utf8(Flag(cbSkipErrors));
    t["Delimiter"] = Utf8(eDelimiter->text());
    t["DateFormat"] = Utf8(cbDateFormat->Text());
    t["Mode"] = Utf8(cbMode->Text());
    t["Key"] = Utf8(eKeyCols->text());
    ordered_json fields = ordered_json::array();
    // Every row is written, including those of predefined rules, which get an empty FieldName and
    // no Action or Value.
    for (const TMyImportField* row : FFields) {
        ordered_json f = ordered_json::object();
        f["FieldName"] = Utf8(row->FieldName);
        f["Visible"] = Utf8(Flag(row->Check));
        f["DisplayName"] = Utf8(row->Lbl->text());
        switch (row->GetImportWhat()) {
        case iwField:
            f["Action"] = "Column";
            f["Value"] = Utf8(row->Edit->text());
            break;
        case iwSkip:
            f["Action"] = "Skip";
            break;
        case iwConst:
            f["Action"] = "Const";
            f["Value"] = Utf8(row->EditConst->text());
            break;
        case iwAction:
            break;
        }
        fields.push_back(std::move(f));
    }
    t["Fields"] = std::move(fields);
    return t;
}

void TImportForm::SaveTemplate()
{
    // The new template replaces jsonTemplate before the request, so it is kept even if the server
    // rejects it.
    jsonTemplate = BuildTemplate();
    ordered_json request = DataServerRequest(QStringLiteral("SaveImportTemplate"));
    request["actionname"] = Utf8(OperationName);
    // The template travels as a JSON string, which LoadTemplate reads back from the reply's
    // "template" text.
    request["template"] = jsonTemplate->dump();
    const ordered_json reply =
        ParseJsonObject(HttpPostText(Pelmora::CdsApiServer, QString::fromStdString(request.dump())));
    const QString error = JsonMemberText(reply, "error");
    // On a server error the dialog stays in template mode and the exception goes up to the caller.
    if (!error.isEmpty()) throw std::runtime_error(Utf8(error));
    FTemplateMode = false;
    LoadPreview();
}

void TImportForm::btnTemplateClick()
{
    FTemplateMode = true;
    UpdateView();
}

void TImportForm::btnSaveTemplateClick()
{
    SaveTemplate();
}

void TImportForm::btnUpdateTemplateClick()
{
    // The user is asked first because saving overwrites the template already stored for the
    // operation.
    if (AskYesNo(QStringLiteral("Are you sure you want to update the template?"))) SaveTemplate();
}

void TImportForm::btnCancelTemplateClick()
{
    FTemplateMode = false;
    UpdateView();
}

void TImportForm::btnResetClick()
{
    // Only the loaded copy is dropped; the server's template stays, and the preview is rebuilt
    // without it.
    jsonTemplate.reset();
    FTemplateMode = false;
    LoadPreview();
}

void TImportForm::RowLabelClicked(TMyImportField* row)
{
    // Clicks on a label only rename in template setup, and a cancelled input leaves the name
    // unchanged.
    if (!FTemplateMode) return;
    QString name = row->Lbl->text();
    if (InputQuery(QStringLiteral("Display name"), QStringLiteral("Text:"), name)) row->Lbl->setText(name);
}
