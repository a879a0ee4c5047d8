/*
 * Exercises downloads made by an operation action. A web file is saved under its own name in the
 * Downloads data folder and that name is sent to R, while a refused status or a cut transfer is
 * reported and the old file stays. A large body must reach disk while it is still arriving. Local
 * fake servers give the replies, and WaitForTasks lets the engine's background tasks finish before
 * the checks in a foreground run.
 */
#include "OperationFixture.h"

#include "support/FakeHttpServer.h"
#include "support/Waiting.h"
#include "engine/SendThread.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <sys/socket.h>

using DownloadTest = OperationTest;

namespace {

QString ReadFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as "<missing>", so a failed comparison shows a readable
    // value and not an empty one.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("<missing>");
}

void WaitForTasks()
{
    QElapsedTimer t;
    t.start();
    // Polls in 10 ms slices and gives up after 10 seconds, so a stuck task makes the following
    // checks fail instead of hanging the test.
    while (TBackgroundTasks::running() > 0 && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

TEST_F(DownloadTest, WebAddressIntoDownloadsFolder)
{
    FakeHttpServer server;
    server.onGet("/files/report.csv", [](const FakeHttpServer::Request&) { return FakeHttpServer::Reply::text("a;b\n"); });
    // This path answers 404 with a body, which must still count as a failed download.
    server.onGet("/files/gone.csv", [](const FakeHttpServer::Request&) { return FakeHttpServer::Reply::text("no", 404); });
    const QString downloads = GetAppDataPath("Downloads");

    AppBuilder app = opApp({P(269, "15"), P(29, "R"), P(31, server.url("/files/report.csv"))});
    load(app);
    WaitForTasks();
    EXPECT_EQ(messages.count(TCaptureKind::ckError), 0);
    // R receives only the file name, not the full path.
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
    // R and the file from the foreground load are cleared first, so the background run alone must
    // produce both again.
    panel->SetActionValue("R", "");
    QFile::remove(downloads + "report.csv");
    EXPECT_EQ(RunInBackground(*panel, "Main"), "");
    EXPECT_EQ(value("R"), "report.csv");
    EXPECT_TRUE(QFile::exists(downloads + "report.csv"));
}

TEST_F(DownloadTest, AddressWithoutFileName)
{
    // An address ending in a slash has no file name, which leaves R empty without an error, and
    // the run still reaches Done.
    EXPECT_EQ(run({P(269, "15"), P(29, "R"), P(31, "http://127.0.0.1:9/dir/")}), "");
    EXPECT_EQ(lastStop(), "Done");
    // A last segment of ".." is reported as an error, which run turns into text starting "error:".
    EXPECT_EQ(run({P(269, "15"), P(29, "R"), P(31, "http://127.0.0.1:9/dir/..")}).left(6), "error:");
}

namespace {

// An app that holds at "Start" before the download "Op" of the address.
AppBuilder heldDownload(const QString& address)
{
    AppBuilder app;
    app.variable("R", "").screen("Main");
    // Start comes before Op, so a test can either go straight to Op or start a background run at
    // Start and pass into it.
    app.action("Start", "Holde").action("Op", "Mathematical", {P(269, "15"), P(29, "R"), P(31, address)}).action("Done", "Holde");
    return app;
}

}  // namespace

// The body goes to disk as it arrives, never whole into memory, and the file is put in place
// only once it is complete.
TEST_F(DownloadTest, AWebFileIsWrittenAsItArrives)
{
    // The server gets the two halves and a check for a large open file in the folder.
    // seenBeforeTheEnd must later be true, which shows the body was on disk before the transfer
    // ended.
    const QByteArray file = largeFile();
    const QString folder = GetAppDataPath("Downloads");
    const qsizetype half = file.size() / 2;
    FakeTwoPartServer streaming(file.left(half).toStdString(), file.mid(half).toStdString(),
                                [folder] { return partOnDisk(folder); });
    for (bool background : {false, true}) {
        SCOPED_TRACE(background ? "background" : "foreground");
        // The earlier file is removed so that the folder listing at the end holds only what this
        // run wrote.
        QFile::remove(folder + "big.bin");
        load(heldDownload(streaming.url("/files/big.bin")));
        if (background) {
            EXPECT_EQ(RunInBackground(*panel, "Start"), "");
        } else {
            panel->GotoAction("Op");
            panel->Run();
            WaitForTasks();
            EXPECT_EQ(messages.count(TCaptureKind::ckError), 0);
        }
        EXPECT_TRUE(streaming.seenBeforeTheEnd());
        EXPECT_EQ(value("R"), "big.bin");
        QFile stored(folder + "big.bin");
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_TRUE(stored.readAll() == file) << "the file differs";
        // Listing hidden files too checks that no partial file is left beside big.bin.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"big.bin"});
    }
}

// A download that fails, by its status or by a connection cut mid-body, is an error and leaves
// the old file as it was, with nothing beside it.
TEST_F(DownloadTest, AFailedWebDownloadKeepsTheOldFile)
{
    FakeHttpServer server;
    server.onGet("/files/old.bin", [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Reply::text(std::string(100000, 'e'), 500);
    });
    // The listener reads the request head up to its blank line, then announces 100000 bytes but
    // sends only 5000. That leaves 100000 - 5000 = 95000 bytes unsent, the number named in the
    // expected error.
    FakeListener cut("cut", [](int connection) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(connection, buffer, sizeof(buffer), 0);
            if (n <= 0) return;
            head.append(buffer, size_t(n));
        }
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'p');
        ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
    });
    struct Case {
        const char* what;
        QString address;
        QString error;
    };
    const Case cases[] = {
        {"status 500 with a body", server.url("/files/old.bin"), "Status 500"},
        {"connection cut mid-body", cut.url("/files/old.bin"), "transfer closed with 95000 bytes remaining to read"},
    };
    const QString folder = GetAppDataPath("Downloads");
    for (const Case& c : cases) {
        for (bool background : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (background ? ", background" : ", foreground"));
            QFile old(folder + "old.bin");
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
            old.close();
            load(heldDownload(c.address));
            QString error;
            if (background) {
                error = RunInBackground(*panel, "Start");
            } else {
                panel->GotoAction("Op");
                panel->Run();
                WaitForTasks();
                // In the foreground the error arrives as a captured message, not as a return
                // value, so it is read from there only when one was raised.
                if (messages.count(TCaptureKind::ckError) > 0) error = reported();
            }
            EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
            EXPECT_EQ(ReadFile(folder + "old.bin"), "old");
            EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"old.bin"});
        }
    }
}
