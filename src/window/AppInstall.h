#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <stdexcept>

class TPelmoraQuery;

// An install that cannot go on; its text is shown under "Error at downloading the app.".
class EInstallError : public std::runtime_error {
public:
    explicit EInstallError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// Installs the app named by the settings row "appname": asks the app server (or, in local
// test mode, the designer's files) for its forms and files, stores the forms and prepares
// the local tables. Run() is the worker-thread task; it uses the calling thread's own
// local connection and touches no widget.
class TAppInstaller {
public:
    explicit TAppInstaller(QString startupMsg = QString());

    // Throws EInstallError (or another exception) with the text to show.
    void Run();

    const QString& Warnings() const { return FWarnings; }
    const QString& HttpRequest() const { return FHttpRequest; }
    const QString& HttpResponse() const { return FHttpResponse; }

    // The reply that local test mode builds from the designer's files.
    static nlohmann::ordered_json LocalTestReply(const QStringList& files);
    static nlohmann::ordered_json ListFolderFiles(const QString& folder);
    static nlohmann::ordered_json ListSectionFiles(const QStringList& lines, const QString& beginMarker,
                                                   const QString& endMarker, const QString& folder);

    // The column list for a synchronised table from the data server's "Struct" reply.
    static QString GetTableStruct(const QStringList& formLines, const QString& tableId);

    // Deletes the stored app forms and any mark of an install under way (after a failed
    // install, and at logout): nothing is left for a later start to run or to resume.
    static void DeleteStoredForms(bool background);

    // The settings row that marks an install not yet whole. From before the first file or
    // table is touched until the new forms are stored it holds PendingInstall: a start that
    // finds it installs the app again rather than run forms and tables of two versions. The
    // forms are stored with PendingFirstLoad, which stands until the new app's first load has
    // checked its local tables (FirstLoadDone): a start that finds it loads the app as new.
    static constexpr const char* PendingKey = "installpending";
    static constexpr const char* PendingInstall = "install";
    static constexpr const char* PendingFirstLoad = "firstload";
    static void FirstLoadDone();

private:
    void DownloadFiles(const nlohmann::ordered_json& files, const QString& folder);
    void DownloadFile(const QString& fileName, const QString& folder);
    void DownloadBase64Files(const nlohmann::ordered_json& files, const QString& cmd, const QString& folder);
    void DownloadBase64File(const QString& fileName, const QString& cmd, const QString& folder);
    void CreateSyncTable(const QStringList& formLines, const QStringList& tableItems, const QString& tableId);
    void StoreForms(const nlohmann::ordered_json& forms);

    QString FMsg;
    TPelmoraQuery* FQuery = nullptr;  // the task's own query on its thread's connection
    QString FWarnings;
    QString FHttpRequest;
    QString FHttpResponse;
};

// A column type from a server reply that may go into CREATE TABLE: a type name with an
// optional size, such as "TEXT", "VARCHAR(50)" or "DECIMAL(10, 2)".
bool IsSafeColumnType(const QString& type);
