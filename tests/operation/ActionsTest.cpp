/*
 * Tests operations of an action "Op" that target other actions and a search result. loadWith
 * builds an app with variables V and R, a Start action, the operation with the given items, and
 * three scripted actions that record the notifications and translations they receive. addSearch
 * then appends a search "S" with three in-memory rows to the current panel, so it must follow
 * loadWith. exec runs the operation directly and returns R's value, or the error text of an
 * exception. Exports are checked by reading the files written under the data folder.
 */
#include "OperationFixture.h"

#include "platform/IniFile.h"
#include "support/FileSizeLimit.h"
#include "tools/FExport.h"
#include "tools/OperationSettings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

// Operations on other actions (scripted stand-ins that record their notifications) and on a
// search result filled in place.
class ActionsTest : public OperationTest {
protected:
    // Start stops the run; the operation is then executed by the test.
    void loadWith(const QStringList& items)
    {
        AppBuilder app;
        app.variable("V", "var").variable("R", "").screen("Main");
        app.action("Start", "Holde").action("Op", "Mathematical", items);
        app.action("X", "Scripted").action("Y", "Scripted").action("Names", "Scripted");
        load(app);
        // Notifications recorded while loading are cleared, so each expectation lists only what
        // exec caused.
        for (const char* name : {"X", "Y", "Names"}) scripted(name)->Notifications.clear();
    }
    // dynamic_cast gives null for an action that is not scripted; callers only pass the names of
    // scripted actions.
    TScriptedAction* scripted(const QString& name) { return dynamic_cast<TScriptedAction*>(panel->FindAction(name)); }
    QList<QPair<TNotifyType, QString>> notes(const QString& name) { return scripted(name)->Notifications; }

    // The search "S" with columns key, label and rows k1/one, k2/two, k3/three.
    TActionSearch* addSearch()
    {
        auto* s = new TActionSearch(panel.get());
        s->FName = "S";
        s->AppPanel = panel.get();
        TMemoryDataset* d = s->GetDataset();
        d->AddColumn("key", "1", "Text");
        d->AddColumn("label", "2", "Text");
        int id = 0;
        // The second and third labels hold a semicolon and a double quote, so the CSV export has
        // fields to quote and quotes to double.
        for (const auto& [k, l] : {std::pair{"k1", "one"}, std::pair{"k2", "two; 2"}, std::pair{"k3", "th\"ree"}}) {
            auto r = std::make_unique<TMemoryRecord>();
            r->RecId = ++id;
            r->Fields = QStringList{k, l};
            d->AddRecord(std::move(r));
        }
        // The dataset starts on its first row; the lookup test then checks the current record
        // moved to index 1, the row k2.
        d->First();
        panel->FActions.append(s);
        return s;
    }
    QString exec()
    {
        try {
            op()->Execute(false);
        } catch (const std::exception& e) {
            // Exceptions become "error: " text, so a test compares a failure the same way as a
            // result.
            return "error: " + QString::fromUtf8(e.what());
        }
        return value("R");
    }
};

TEST_F(ActionsTest, NotifyListedActionsWithDottedParameters)
{
    using N = QList<QPair<TNotifyType, QString>>;
    loadWith({P(269, "20"), P(143, "X.price;Y;Nobody;X")});
    exec();
    // "X.price" notifies X with the parameter price; a plain name gives an empty parameter. X is
    // listed twice and gets two notifications in list order.
    EXPECT_EQ(notes("X"), (N{{ntHide, "price"}, {ntHide, ""}}));
    EXPECT_EQ(notes("Y"), (N{{ntHide, ""}}));

    // Names taken from the values of the listed actions.
    loadWith({P(269, "19"), P(143, "Names"), P(172, "1")});
    // The names are read from the Names action's value at run time, here "Y.col".
    scripted("Names")->Value = "Y.col";
    exec();
    EXPECT_EQ(notes("Y"), (N{{ntShow, "col"}}));

    loadWith({P(144, "Disable"), P(143, "X")});
    exec();
    EXPECT_EQ(notes("X"), (N{{ntDisable, ""}}));
    loadWith({P(269, "21"), P(143, "X")});
    exec();
    EXPECT_EQ(notes("X"), (N{{ntEnable, ""}}));
    loadWith({P(269, "27"), P(143, "X")});
    exec();
    EXPECT_EQ(notes("X"), (N{{ntRefresh, ""}}));
}

TEST_F(ActionsTest, Colours)
{
    using N = QList<QPair<TNotifyType, QString>>;
    loadWith({P(269, "23"), P(143, "X"), P(169, "1"), P(170, "Names")});
    scripted("Names")->Value = "#00FF00";
    exec();
    // "#00FF00" arrives with a full alpha byte, 0xFF00FF00, passed as its signed 32-bit number.
    EXPECT_EQ(notes("X"), (N{{ntColor, QString::number(static_cast<qint32>(0xFF00FF00u))}}));

    loadWith({P(269, "24"), P(143, "X")});
    exec();
    EXPECT_EQ(notes("X"), (N{{ntTextColor, "-65536"}}));

    loadWith({P(269, "24"), P(143, "X"), P(5, "255")});
    exec();
    EXPECT_EQ(notes("X"), (N{{ntTextColor, "255"}}));
}

TEST_F(ActionsTest, ClearPrefersVariables)
{
    AppBuilder app;
    app.variable("X", "var").variable("R", "").screen("Main");
    app.action("Start", "Holde").action("Op", "Mathematical", {P(269, "18"), P(143, "X;Y")});
    app.action("X", "Scripted").action("Y", "Scripted");
    load(app);
    scripted("Y")->Notifications.clear();
    exec();
    // X is both a variable and an action. Only the variable is cleared, and action X gets no clear
    // notification.
    EXPECT_EQ(panel->FindVariable("X").value_or("?"), "");
    EXPECT_EQ(scripted("X")->notified(ntClear), 0);
    EXPECT_EQ(scripted("Y")->Notifications, (QList<QPair<TNotifyType, QString>>{{ntClear, "op"}}));
}

TEST_F(ActionsTest, LookupTranslateAndSetValues)
{
    loadWith({P(269, "8"), P(184, "S"), P(29, "R"), P(31, "k2"), P(43, "none")});
    TActionSearch* s = addSearch();
    EXPECT_EQ(exec(), "two; 2");
    EXPECT_EQ(s->GetDataset()->FCurrentRecord, 1);
    op()->FStaticValue1 = "K3";  // exact case only
    // "K3" differs from k3 only in case and does not match, so the fallback "none" is given and
    // the current record stays on k2.
    EXPECT_EQ(exec(), "none");
    EXPECT_EQ(s->GetDataset()->FCurrentRecord, 1);

    loadWith({P(269, "25"), P(184, "S"), P(143, "label=V;key=;key=R")});
    addSearch();
    // Each pair names a column and a target. The empty target after "key=" is passed over, so V
    // gets label "one" and R gets key "k1" from the first row.
    EXPECT_EQ(exec(), "k1");
    EXPECT_EQ(value("V"), "one");

    loadWith({P(269, "25"), P(184, "S"), P(143, "label=V")});
    addSearch()->GetDataset()->Empty();
    EXPECT_EQ(exec(), "error: Cannot set values from empty search.");

    loadWith({P(269, "8"), P(184, "X"), P(29, "R")});
    EXPECT_EQ(exec(), "error: Action X is not a search.");
}

// Every action is given the search's result and the column named by value 1; the elements set
// their texts, which only the main thread may do, also when a background run translates.
TEST_F(ActionsTest, TranslateHandsEveryActionTheColumnOnTheMainThread)
{
    // Each pass reloads the app, so the two modes start from the same state.
    for (bool background : {false, true}) {
        SCOPED_TRACE(background ? "background" : "foreground");
        loadWith({P(269, "10"), P(184, "S"), P(31, "label")});
        addSearch();
        if (background) EXPECT_EQ(RunInBackground(*panel, "Start"), "");
        else EXPECT_EQ(exec(), "");
        for (const char* name : {"X", "Y", "Names"}) {
            ASSERT_EQ(scripted(name)->Translations.size(), 1) << name;
            EXPECT_EQ(scripted(name)->Translations.first().second, 1) << name;
            // The translation must reach every action on the application's main thread, even when
            // the run was started in the background.
            EXPECT_EQ(scripted(name)->TranslateThread, qApp->thread()) << name;
        }
    }
}

TEST_F(ActionsTest, ExportSearchResult)
{
    const QString file = GetAppDataPath("Export") + "out.csv";
    // A missing file reads as "<missing>", which keeps it apart from an empty file.
    auto read = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("<missing>");
    };
    loadWith({P(269, "26"), P(184, "S"), P(236, file), P(240, "1"), P(105, "R")});
    addSearch();
    EXPECT_EQ(exec(), file);
    // The default separator is ';'. A field holding the separator or a double quote is quoted, and
    // its quotes are doubled.
    EXPECT_EQ(read(), "key;label\nk1;one\nk2;\"two; 2\"\nk3;\"th\"\"ree\"\n");
    // Appended without a second header.
    exec();
    EXPECT_EQ(read().count("key;label"), 1);
    // Four lines from the first export plus three appended rows give seven newlines.
    EXPECT_EQ(read().count('\n'), 7);

    loadWith({P(269, "26"), P(184, "S"), P(236, file), P(240, "1"), P(258, "1"), P(295, ","), P(105, "R")});
    addSearch();
    exec();
    // With ',' as the separator, "two; 2" no longer needs quotes; the quote in th"ree still does.
    EXPECT_EQ(read(), "key,label\nk1,one\nk2,two; 2\nk3,\"th\"\"ree\"\n");

    loadWith({P(269, "26"), P(184, "S"), P(236, GetAppDataPath("Export") + "out.xlsx"), P(105, "R")});
    addSearch();
    EXPECT_EQ(exec(), "error: Export to .xlsx is not supported.");

    // The field dialog cancelled: nothing written, the result empty and not sent.
    QFile::remove(file);
    loadWith({P(269, "26"), P(184, "S"), P(236, file), P(347, "1"), P(105, "R")});
    addSearch();
    panel->SetActionValue("R", "before");
    messages.answerCancel();
    // After a cancel, R keeps the value set before the run.
    EXPECT_EQ(exec(), "before");
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(ActionsTest, DisableAndTranslate)
{
    using N = QList<QPair<TNotifyType, QString>>;
    loadWith({P(269, "22"), P(143, "X.price;Y")});
    exec();
    EXPECT_EQ(notes("X"), (N{{ntDisable, "price"}}));
    EXPECT_EQ(notes("Y"), (N{{ntDisable, ""}}));

    // Every action is handed the search's result and the index of the column named by value 1.
    loadWith({P(269, "10"), P(184, "S"), P(31, "label"), P(29, "R")});
    TActionSearch* s = addSearch();
    panel->SetActionValue("R", "before");
    EXPECT_EQ(exec(), "");
    using T = QList<QPair<TMemoryDataset*, int>>;
    for (const char* name : {"X", "Y", "Names"}) EXPECT_EQ(scripted(name)->Translations, (T{{s->GetDataset(), 1}})) << name;
}

TEST_F(ActionsTest, AnExportAppendsItsRowsOnLinesOfTheirOwn)
{
    const QString file = GetAppDataPath("Export") + "out.csv";
    for (const QByteArray& before : {QByteArray("old;row"), QByteArray("old;row\n"), QByteArray("old;row\r\n")}) {
        writeFile(file, before);
        loadWith({P(269, "26"), P(184, "S"), P(236, file), P(240, "1"), P(105, "R")});
        addSearch();
        EXPECT_EQ(exec(), file);
        // An old last line without a line ending gets "\n" before the new rows. An old "\r\n" is
        // kept as it was.
        const QString start = before.endsWith("\r\n") ? "old;row\r\n" : "old;row\n";
        EXPECT_EQ(fileText(file), start + "k1;one\nk2;\"two; 2\"\nk3;\"th\"\"ree\"\n") << before.toStdString();
    }
}

// The old file stays as it was until the new one is whole: a write that falls short (a full
// disk) fails the operation and changes nothing, whether the rows were to replace the file or
// follow its bytes.
TEST_F(ActionsTest, AnExportThatCannotBeWrittenWholeLeavesTheOldFile)
{
    const QString folder = GetAppDataPath("Export");
    const QString file = folder + "out.csv";
    const QByteArray old = "Caf\xe9;old\r\n";
    for (const char* overwrite : {"0", "1"}) {
        SCOPED_TRACE(overwrite);
        writeFile(file, old);
        loadWith({P(269, "26"), P(184, "S"), P(236, file), P(240, "1"), P(258, overwrite), P(105, "R")});
        addSearch();
        QString result;
        {
            // The limit lets the file grow only 8 bytes past its old size, so writing the rows
            // falls short. Leaving the scope lifts it before the file is read back.
            FileSizeLimit full(old.size() + 8);
            result = exec();
        }
        EXPECT_TRUE(result.startsWith("error: Cannot write file " + file + ": ")) << result.toStdString();
        // Appended rows are written in place: what went out of them is cut back again.
        if (overwrite == std::string("0")) {
            EXPECT_TRUE(result.endsWith(". It was cut back to its old length.")) << result.toStdString();
        }
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), old);
        // Hidden files are listed too, so no temporary file may be left beside out.csv.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"out.csv"});
    }
}

TEST_F(ActionsTest, AnExportArchivesItsFile)
{
    const QString file = GetAppDataPath("Export") + "out.csv";
    loadWith({P(269, "26"), P(184, "S"), P(236, file), P(258, "1"), P(312, "1"), P(105, "R")});
    addSearch();
    exec();
    const QString archive = GetAppDataPath("Export/Archive");
    // Each export copies its file into the Archive folder under the next number, 00001 first.
    EXPECT_EQ(QDir(archive).entryList(QDir::Files), QStringList{"archive00001.txt"});
    EXPECT_EQ(fileText(archive + "archive00001.txt"), fileText(file));
    exec();
    EXPECT_EQ(QDir(archive).entryList(QDir::Files), (QStringList{"archive00001.txt", "archive00002.txt"}));
}

TEST_F(ActionsTest, TheConfirmedExportDialogChoosesTheFileAndTheColumns)
{
    const QString file = GetAppDataPath("Export") + "out.csv";
    const QString saved = GetAppDataPath("Export") + "saved.csv";
    // The choices of an earlier setup: the file and one column under its own caption.
    {
        // The ini is saved and closed within this scope before the operation reads it.
        TIniFile ini(ExportsIniPath());
        const QString section = OperationSection("Op");
        ini.WriteString(section, "FileName", saved);
        ini.WriteBool(section, "Chk_key", false);
        ini.WriteString(section, "Cap_label", "Name");
        ASSERT_TRUE(ini.save());
    }
    loadWith({P(269, "26"), P(184, "S"), P(236, file), P(347, "1"), P(240, "1"), P(105, "R")});
    addSearch();
    QString shownFile;
    // The callback records the file name the dialog shows, presses Export and returns the dialog's
    // result, as if a user had confirmed it.
    messages.answerForm([&](QDialog& d) {
        auto& form = dynamic_cast<TExportForm&>(d);
        shownFile = form.eFileName->text();
        form.btnExport->click();
        return form.result();
    });
    EXPECT_EQ(exec(), saved);
    EXPECT_EQ(shownFile, saved) << "the saved file name is not overwritten by value 3";
    // Only the label column is written, under its saved caption "Name", because the saved choices
    // switched key off.
    EXPECT_EQ(fileText(saved), "Name\none\n\"two; 2\"\n\"th\"\"ree\"\n");
    EXPECT_FALSE(QFile::exists(file));

    // Without a saved name the dialog offers value 3.
    QFile::remove(ExportsIniPath());
    loadWith({P(269, "26"), P(184, "S"), P(236, file), P(347, "1"), P(105, "R")});
    addSearch();
    messages.answerForm([&](QDialog& d) {
        auto& form = dynamic_cast<TExportForm&>(d);
        shownFile = form.eFileName->text();
        form.btnExport->click();
        return form.result();
    });
    EXPECT_EQ(exec(), file);
    EXPECT_EQ(shownFile, file);
}

TEST_F(ActionsTest, ExportNamesFromValuesStayInTheDataFolder)
{
    const QString outside = QDir(homeDir()).filePath("outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    const QString inside = GetAppDataPath("Export") + "mine.csv";
    const struct {
        QString value, written;
    } cases[] = {
        {outside + "/out.csv", GetAppDataPath("Export") + "out.csv"},
        {outside + "/../outside/x.csv", GetAppDataPath("Export") + "x.csv"},
        {inside, inside},
    };
    for (const auto& c : cases) {
        loadWith({P(269, "26"), P(184, "S"), P(235, "1"), P(237, "V"), P(105, "R")});
        addSearch();
        panel->SetActionValue("V", c.value);
        EXPECT_EQ(exec(), c.written) << c.value.toStdString();
        EXPECT_TRUE(QFile::exists(c.written)) << c.value.toStdString();
    }
    // Nothing was written into the outside folder in any case.
    EXPECT_TRUE(QDir(outside).isEmpty());
}
