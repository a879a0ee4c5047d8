/*
 * Base fixture for the tools tests. SetUp opens the database, creates the system tables and Items,
 * and then builds the panel from AppBuilder text. TearDown takes these down in reverse order.
 * Static helpers build table definitions and read Items back. WriteFile puts test input into the
 * home directory.
 */
#pragma once

#include "engine/MainHost.h"
#include "engine/PelTable.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraDatabase.h"
#include "engine/PelmoraUtilsTables.h"
#include "support/AppBuilder.h"
#include "support/MessageCapture.h"
#include "support/PelmoraTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <memory>

// A local database with the file table "Items" (code, name, qty as a number, note; code is
// unique), a running app panel with the variable "Shop", and captured messages.
class ToolsTest : public PelmoraTest {
protected:
    void SetUp() override
    {
        PelmoraTest::SetUp();
        OpenLocalDatabase(QDir(homeDir()).filePath("local.db"));
        CreateSystemTables();
        table = ItemsTable();
        // Items must exist before the panel is built and before any test imports into it.
        CreateLocalTable(nullptr, *table, QString());
        panel = std::make_unique<TAppPanel>();
        AppBuilder app;
        app.variable("Shop", "North");
        panel->InitFromText("", app.text(), false);
    }
    void TearDown() override
    {
        panel.reset();
        // Runs the deleteLater deletions still queued, while the database is still open, before it
        // is closed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CloseLocalDatabase();
        PelmoraTest::TearDown();
    }

    static void AddField(TPelTable& t, const QString& local, const QString& display, const QString& type,
                         const QString& cdsId = QString())
    {
        auto f = std::make_unique<TPelField>();
        f->Enabled = true;
        f->LocalName = local;
        f->DisplayName = display;
        f->DataType = type;
        f->CdsId = cdsId;
        // Added fields are always enabled. cdsId is optional and empty by default.
        t.Fields.push_back(std::move(f));
    }

    static std::unique_ptr<TPelTable> ItemsTable()
    {
        auto t = std::make_unique<TPelTable>();
        t->name = "Items";
        t->TableName = "Items";
        t->TableType = ttImportFile;
        // The primary key on code is what makes a duplicate code fail in the import error test.
        t->PrimaryKey = "code";
        AddField(*t, "code", "Code", "Text", "c1");
        AddField(*t, "name", "Item name", "Text", "c2");
        AddField(*t, "qty", "Quantity", "Number", "c3");
        AddField(*t, "note", "Note", "Text", "c4");
        return t;
    }

    // The rows of Items in insertion order, each "code|name|qty|note" with "<null>" for NULL.
    static QStringList Rows()
    {
        QStringList rows;
        auto q = GetQuery();
        // ItemNom gives the insertion order the tests compare against.
        q->SetSQL("SELECT code, name, qty, note FROM Items ORDER BY ItemNom");
        q->Open();
        for (; !q->Eof(); q->Next()) {
            QStringList values;
            // Writing NULL as "<null>" keeps it apart from an empty string, so skipped fields show
            // up in the comparisons.
            for (int i = 0; i < 4; ++i) values << (q->Value(i).isNull() ? QString("<null>") : q->Value(i).toString());
            rows << values.join('|');
        }
        return rows;
    }

    QString WriteFile(const QString& name, const QByteArray& content) const
    {
        const QString path = QDir(homeDir()).filePath(name);
        QFile f(path);
        // A failed open records a non-fatal failure, and the path is returned anyway. The bytes
        // are written exactly as given, with no encoding conversion.
        if (!f.open(QIODevice::WriteOnly)) ADD_FAILURE() << "cannot write " << path.toStdString();
        f.write(content);
        return path;
    }

    std::unique_ptr<TPelTable> table;
    std::unique_ptr<TAppPanel> panel;
    MessageCapture messages;
};
