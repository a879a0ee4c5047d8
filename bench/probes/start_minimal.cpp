// A minimal Qt Widgets program for bench_start: a main window of the client's size with the
// login panel's controls, shown; the process ends at its first paint. It links Qt Widgets only.
#include "../MinimalWindow.h"
#include "PaintExit.h"

#include <QApplication>
#include <memory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const std::unique_ptr<QMainWindow> window(NewMinimalWindow());
    window->resize(480, 640);
    window->show();
    TPaintExit exitAtPaint(window.get());
    return app.exec();
}
