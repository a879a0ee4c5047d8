// The download of operation 15 in a background run, on both roads: a data-server file
// (command "dl"), whose reply is a JSON object with the file in Base64 decoded into the file as
// it arrives, and a web address ("http..."), whose body is the file. Both come from a local HTTP
// server in pieces of 64 KiB. A 200 MB file against a 1 MB one; `peak heap KiB` is the heap's
// peak above its start while the download runs, sampled every millisecond. A download that held
// the reply in memory would peak above the reply's size; one that streams peaks at the same
// level for both sizes.

#include "window/BuiltInKinds.h"
#include "engine/PelmoraClasses.h"
#include "engine/PelmoraClassesGlobals.h"
#include "library/PelmoraUtilsPaths.h"

#include "BenchHeap.h"
#include "BenchHome.h"
#include "BenchRatios.h"
#include "BenchServer.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace {

constexpr size_t PieceBytes = 64 * 1024;

// Answers "dl" with {"error": "", "data": Base64 of `bytes` bytes} made piece by piece as it
// goes out, with a line break every 76 characters as servers send it.
class FileServer {
public:
    explicit FileServer(size_t bytes)
    {
        // Whole lines of 57 bytes (76 characters), so each piece is encoded on its own.
        const size_t lineBytes = 57;
        const QByteArray line = QByteArray(lineBytes, 'x').toBase64() + "\\r\\n";
        const size_t lines = (bytes + lineBytes - 1) / lineBytes;
        const std::string head = "{\"error\":\"\",\"data\":\"";
        const std::string tail = "\"}";
        const size_t total = head.size() + lines * size_t(line.size()) + tail.size();
        FHttp.Server.Post("/integration", [=](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(total, "application/json",
                                     [=](size_t offset, size_t length, httplib::DataSink& sink) {
                                         std::string piece;
                                         piece.reserve(std::min(length, PieceBytes));
                                         for (size_t at = offset; at < offset + length && piece.size() < PieceBytes;
                                              ++at) {
                                             if (at < head.size()) piece += head[at];
                                             else if (at >= total - tail.size()) piece += tail[at - (total - tail.size())];
                                             else piece += line[qsizetype((at - head.size()) % size_t(line.size()))];
                                         }
                                         sink.write(piece.data(), piece.size());
                                         return true;
                                     });
        });
        FHttp.Start();
    }
    QString url() const { return FHttp.Url(QStringLiteral("/integration")); }

private:
    TBenchServer FHttp;
};

// Answers a GET of /files/big.bin with `bytes` bytes made piece by piece as they go out.
class WebServer {
public:
    explicit WebServer(size_t bytes)
    {
        FHttp.Server.Get("/files/big.bin", [=](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(bytes, "application/octet-stream",
                                     [](size_t, size_t length, httplib::DataSink& sink) {
                                         static const std::string piece(PieceBytes, 'x');
                                         sink.write(piece.data(), std::min(length, PieceBytes));
                                         return true;
                                     });
        });
        FHttp.Start();
    }
    QString url() const { return FHttp.Url(QStringLiteral("/files/big.bin")); }

private:
    TBenchServer FHttp;
};

// Runs the operation that downloads `address` into the "Downloads" folder under `name` as a
// background run does, each iteration into a new file.
void DownloadInBackground(benchmark::State& state, const QString& address, const QString& name, size_t bytes)
{
    AppBuilder app;
    app.variable("R", "").screen("Main");
    app.action("Start", "Holde").action("Op", "Mathematical", {P(269, "15"), P(29, "R"), P(31, address)});
    TAppPanel panel;
    panel.InitFromText("Form", app.text(), false);
    IAction* download = panel.FindAction("Op");
    const QString target = GetAppDataPath("Downloads") + name;
    double peak = 0;
    for (auto _ : state) {
        QFile::remove(target);
        HeapPeak heap;
        try {
            download->Execute(true);
        } catch (const std::exception& e) {
            heap.Stop();
            state.SkipWithError(e.what());
            break;
        }
        peak = std::max(peak, heap.Stop());
        if (QFileInfo(target).size() < qint64(bytes)) {
            state.SkipWithError("the file was not written whole");
            break;
        }
    }
    state.counters["MB"] = double(QFileInfo(target).size()) / 1e6;
    state.counters["peak heap KiB"] = peak / 1024;
}

void ServerFileDownload(benchmark::State& state)
{
    TBenchHome home;
    RegisterBuiltInKinds();
    const size_t bytes = size_t(state.range(0)) * 1024 * 1024;
    FileServer server(bytes);
    Pelmora::IntegrationServer = server.url();
    Pelmora::RequestTimeout = 60000;
    DownloadInBackground(state, "files\\big.csv", "big.csv", bytes);
}

void WebFileDownload(benchmark::State& state)
{
    TBenchHome home;
    RegisterBuiltInKinds();
    const size_t bytes = size_t(state.range(0)) * 1024 * 1024;
    WebServer server(bytes);
    Pelmora::RequestTimeout = 60000;
    DownloadInBackground(state, server.url(), "big.bin", bytes);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    for (int mb : {1, 200}) {
        benchmark::RegisterBenchmark("ServerFileDownload", ServerFileDownload)
            ->Arg(mb)
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark("WebFileDownload", WebFileDownload)
            ->Arg(mb)
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return RunWithRatios(argc, argv,
                         {{"peak heap: 200 MB download / 1 MB download (\"dl\")",
                           "ServerFileDownload/200/iterations:2/real_time", "ServerFileDownload/1/iterations:2/real_time",
                           false, 1.5, 1, "peak heap KiB"},
                          {"peak heap: 200 MB download / 1 MB download (\"http...\")",
                           "WebFileDownload/200/iterations:2/real_time", "WebFileDownload/1/iterations:2/real_time", false,
                           1.5, 1, "peak heap KiB"}});
}
