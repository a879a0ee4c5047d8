#pragma once

// A local HTTP server on 127.0.0.1 on a thread of its own: a benchmark adds its handlers to
// Server, then calls Start; its owner calls Stop before the state the handlers use goes.

#include <QString>
#include <chrono>
#include <httplib.h>
#include <thread>

class TBenchServer {
public:
    httplib::Server Server;

    ~TBenchServer() { Stop(); }
    void Start()
    {
        FPort = Server.bind_to_any_port("127.0.0.1");
        FThread = std::thread([this] { Server.listen_after_bind(); });
        while (!Server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void Stop()
    {
        if (!FThread.joinable()) return;
        Server.stop();
        FThread.join();
    }
    QString Url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1").arg(FPort) + path; }

private:
    int FPort = 0;
    std::thread FThread;
};
