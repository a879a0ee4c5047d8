#include "OperationFixture.h"

#include "support/FakeHttpServer.h"
#include "support/Waiting.h"
#include "engine/SendThread.h"

#include <QElapsedTimer>
#include <QFile>

using DownloadTest = OperationTest;

namespace {

QString ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("<missing>");
}

void WaitForTasks()
{
    QElapsedTimer t;
    t.start();
    while (TBackgroundTasks::running() > 0 && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

TEST_F(DownloadTest, WebAddressIntoDownloadsFolder)
{
    FakeHttpServer server;
    server.onGet("/files/report.csv", [](const FakeHttpServer::Request&) { return FakeHttpServer::Reply::text("a;b\n"); });
    server.onGet("/files/gone.csv", [](const FakeHttpServer::Request&) { return FakeHttpServer::Reply::text("no", 404); });
    const QString downloads = GetAppDataPath("Downloads");

    AppBuilder app = opApp({P(269, "15"), P(29, "R"), P(31, server.url("/files/report.csv"))});
    load(app);
    WaitForTasks();
    EXPECT_EQ(messages.count(TCaptureKind::ckError), 0);
    EXPECT_EQ(value("R"), "report.csv");
    EXPECT_EQ(lastStop(), "Done");
    EXPECT_EQ(ReadFile(downloads + "report.csv"), "a;b\n");

    // A failed download keeps the old file of that name.
    QFile old(downloads + "gone.csv");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    load(opApp({P(269, "15"), P(29, "R"), P(31, server.url("/files/gone.csv"))}));
    WaitForTasks();
    EXPECT_EQ(reported(), "Status 404");
    EXPECT_EQ(ReadFile(downloads + "gone.csv"), "old");

    // In a background run the download happens at once.
    load(opApp({P(269, "15"), P(29, "R"), P(31, server.url("/files/report.csv"))}));
    WaitForTasks();
    panel->SetActionValue("R", "");
    QFile::remove(downloads + "report.csv");
    EXPECT_EQ(RunInBackground(*panel, "Main"), "");
    EXPECT_EQ(value("R"), "report.csv");
    EXPECT_TRUE(QFile::exists(downloads + "report.csv"));
}

TEST_F(DownloadTest, AddressWithoutFileName)
{
    EXPECT_EQ(run({P(269, "15"), P(29, "R"), P(31, "http://127.0.0.1:9/dir/")}), "");
    EXPECT_EQ(lastStop(), "Done");
    EXPECT_EQ(run({P(269, "15"), P(29, "R"), P(31, "http://127.0.0.1:9/dir/..")}).left(6), "error:");
}
