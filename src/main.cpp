#include "window/ClientMain.h"

#include <csignal>

int main(int argc, char** argv)
{
    // Before any thread or library starts: a pipe or socket whose reader left (an export's
    // FIFO, a piped log, a connection libcurl uses with CURLOPT_NOSIGNAL) fails its write
    // with EPIPE, which its caller reports, rather than ending the program. Started
    // programs get the default back from QProcess.
    std::signal(SIGPIPE, SIG_IGN);
    return ClientMain(argc, argv);
}
