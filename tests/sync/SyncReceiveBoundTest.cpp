#include "SyncFixture.h"

#include "library/PelmoraUtilsHttp.h"

#include <QRegularExpression>

#include <cstdio>
#include <sys/resource.h>

namespace {

// The receive's replies that its bound lets through but that never arrive whole.
enum class TReply {
    Closed,      // announced as long as the bound, ten bytes sent, then the connection closed
    Silent,      // the same, then nothing more on an open connection
    Unholdable,  // as long as the bound and sent whole, beyond what the process may take
};

}  // namespace

class SyncReceiveBoundTest : public SyncTest {
protected:
    // One cycle that ends, processing events meanwhile; false when it did not end in time.
    bool cycle()
    {
        Pelmora::SyncInfo = QString();
        if (!TSyncThread::Start(panel.get())) return false;
        QElapsedTimer t;
        t.start();
        while ((Pelmora::SyncRunning || !Pelmora::SyncInfo.get().startsWith("Synced at")) && t.elapsed() < 30000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        return !Pelmora::SyncRunning && Pelmora::SyncInfo.get().startsWith("Synced at");
    }

    // A cycle whose receive meets the reply, then one whose receive gets two rows from the data
    // server; what went wrong, empty when nothing did. Without assertions, so that a child
    // process can tell it too.
    QString receiveAfter(TReply kind)
    {
        ExecuteSQL("DELETE FROM items");
        data.rows.clear();
        QString wrong;
        const qint64 bound = ReceiveReplyLimit();
        {
            std::unique_ptr<FakeShortReplyServer> cut;
            std::unique_ptr<FakePaddedServer> whole;
            if (kind == TReply::Unholdable) {
                whole = std::make_unique<FakePaddedServer>(size_t(bound), "\"Lines\":[],\"Deleted\":[]", true);
                Pelmora::CdsApiServer = whole->url("/json");
            } else {
                cut = std::make_unique<FakeShortReplyServer>(bound, "{\"Lines\":[", kind == TReply::Silent);
                Pelmora::CdsApiServer = cut->url("/json");
            }
            QFile::remove(GetAppDataPath() + "errors.log");
            // A short wait for the silent server; the cycle's other requests are answered at once.
            Pelmora::RequestTimeout = 2000;
            if (!cycle()) return "the cycle that met the reply did not end";
            Pelmora::RequestTimeout = 5000;
            const QString error = kind == TReply::Closed   ? "transfer closed with \\d+ bytes remaining to read"
                                  : kind == TReply::Silent ? "The server did not answer within 2000 ms\\."
                                                           : "Out of memory for the reply\\.";
            const QRegularExpression logged("Error in sync at Receive changes for items - " + error);
            if (!errorsLog().contains(logged)) wrong += "errors.log after the reply: " + errorsLog() + "\n";
        }
        Pelmora::CdsApiServer = data.url();
        data.addRows(2);
        QFile::remove(GetAppDataPath() + "errors.log");
        if (!cycle()) return wrong + "the next cycle did not end";
        if (!errorsLog().isEmpty()) wrong += "errors.log after the next receive: " + errorsLog() + "\n";
        const QStringList received = column("SELECT name AS v FROM items ORDER BY ItemNom");
        if (received != QStringList({"server 1", "server 2"}))
            wrong += "received: " + received.join(", ") + "\n";
        return wrong;
    }
};

// A server that announces a reply as long as the receive's bound and sends ten bytes of it ends
// that receive with its error in errors.log, holding no memory for what never came; the next
// receive of the same synchronisation, over its kept connections, gets its rows.
TEST_F(SyncReceiveBoundTest, AReplyAnnouncedAsLongAsTheBoundAndCutShortFailsAndTheNextReceiveGoesOn)
{
    for (const TReply kind : {TReply::Closed, TReply::Silent}) {
        SCOPED_TRACE(kind == TReply::Closed ? "closed" : "silent");
        EXPECT_EQ(receiveAfter(kind), QString());
    }
}

// The same with an address-space limit, which the receive's bound keeps to (a quarter of it, at
// least 128 MB): a reply announced that long is not reserved, and one sent whole beyond what
// the process can hold fails as a receive, not the program; either way the next receive goes
// on. The limit holds for the whole process, so a child process of its own runs this.
TEST_F(SyncReceiveBoundTest, UnderAnAddressSpaceLimitAReplyTooLongToHoldFailsAndTheNextReceiveGoesOn)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve terabytes of address space at start: no limit can be set below that";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A cycle first, as a running program has made: the libraries it loads and the threads
            // it keeps are in place before the limit.
            if (!cycle()) std::_Exit(2);
            QFile status("/proc/self/status");
            if (!status.open(QIODevice::ReadOnly)) std::_Exit(2);
            const qint64 used =
                QRegularExpression("VmSize:\\s*(\\d+) kB").match(status.readAll()).captured(1).toLongLong() * 1024;
            // Room for the cycles' threads, but less than the bound: holding the bound fails.
            const qint64 room = std::max<qint64>(used / 8, 96LL << 20);
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = rlim_t(used + room);
            if (used <= 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
            QString wrong;
            const qint64 bound = std::max<qint64>(128LL << 20, (used + room) / 4);
            if (ReceiveReplyLimit() != bound)
                wrong += QString("bound %1, not %2\n").arg(ReceiveReplyLimit()).arg(bound);
            for (const TReply kind : {TReply::Closed, TReply::Silent, TReply::Unholdable}) {
                const QString kindWrong = receiveAfter(kind);
                if (!kindWrong.isEmpty()) wrong += QString("case %1: ").arg(int(kind)) + kindWrong;
            }
            std::fprintf(stderr, "%s", qPrintable(wrong));
            std::fflush(stderr);
            std::_Exit(wrong.isEmpty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
