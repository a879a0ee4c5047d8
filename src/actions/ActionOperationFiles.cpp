#include "actions/ActionOperation.h"

#include "library/PelmoraUtilsPaths.h"
#include "window/StatementServices.h"

#include <QFile>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <stdexcept>

namespace {

const char* const FileFolders[] = {"Downloads", "Capture", "Export"};

// The file of that name in the first data folder that holds one; empty for none, and for a
// name that is not a bare file name.
QString FindDataFile(const QString& name)
{
    if (!IsSafeFileName(name)) return QString();
    for (const char* folder : FileFolders) {
        const QString path = AppDataFile(QLatin1String(folder), name);
        if (QFile::exists(path)) return path;
    }
    return QString();
}

}  // namespace

void TActionOperation::ExecuteReadSetting(bool background)
{
    auto query = SelectSQL(QStringLiteral("SELECT keyfield, datafield FROM PelmoraSettingsTable WHERE keyfield = :keyfield"),
                           TSqlParams{{"keyfield", Value1()}}, background);
    int rows = 0;
    QString data;
    for (; !query->Eof(); query->Next()) {
        ++rows;
        data = query->Value(1).toString();
    }
    FResult = rows == 1 ? data : Value2();
}

void TActionOperation::ExecuteWriteSetting(bool background)
{
    ExecuteSQL(QStringLiteral("INSERT OR REPLACE INTO PelmoraSettingsTable(keyfield, datafield) VALUES (:keyfield, :datafield)"),
               TSqlParams{{"keyfield", Value1()}, {"datafield", Value2()}}, background);
}

void TActionOperation::ExecuteFileExists()
{
    FResult = FindDataFile(Value1()).isEmpty() ? QStringLiteral("0") : QStringLiteral("1");
}

void TActionOperation::ExecuteDeleteFile()
{
    const QString path = FindDataFile(Value1());
    FResult = !path.isEmpty() && QFile::remove(path) ? QStringLiteral("1") : QStringLiteral("0");
}

void TActionOperation::ExecuteFunction(bool background)
{
    auto* screen = dynamic_cast<TActionScreen*>(AppPanel->FindAction(FFunctionScreen));
    if (!screen) throw std::runtime_error(("Action " + FFunctionScreen + " is not a screen.").toStdString());
    screen->ReturnTo = FName;
    if (background) AppPanel->GotoActionBackground(FFunctionScreen);
    else AppPanel->GotoAction(FFunctionScreen);
}

void TActionOperation::ExecuteChangeCds()
{
    Pelmora::CdsServer = Value1();
    Pelmora::CdsUserName = Value2();
    Pelmora::CdsPassword = Value3();
}

void TActionOperation::ExecuteNotification(bool background)
{
    const QString text = Value1();
    QPointer<TActionOperation> self = this;
    auto show = [self, text] {
        if (!self) return;
        if (!self->FNotificationCentre) {
            self->FNotificationCentre = new QSystemTrayIcon(QGuiApplication::windowIcon(), self);
            self->FNotificationCentre->setObjectName(QStringLiteral("PelmoraNotification"));
            self->FNotificationCentre->show();
        }
        self->FNotificationCentre->showMessage(QStringLiteral("Pelmora"), text);
    };
    if (background) RunOnMainThreadAndWait(show);
    else show();
}
