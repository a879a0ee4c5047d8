// The client's own start as a program, which ends at the login panel's first paint. bench_start
// runs it as a process of its own, so what it measures holds the loading of every library the
// client needs. With --settle it runs on for a moment instead, so that a first start makes the
// local database (after its paint), as a later start finds it.
#include "window/ClientMain.h"

#include "PaintExit.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstring>

int main(int argc, char** argv)
{
    const bool settle = argc > 1 && std::strcmp(argv[argc - 1], "--settle") == 0;
    if (settle) --argc;
    return ClientMain(argc, argv, [settle](QWidget& window) {
        if (settle) QTimer::singleShot(1000, qApp, &QCoreApplication::quit);
        else new TPaintExit(&window);
    });
}
