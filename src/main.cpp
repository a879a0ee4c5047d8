#include <QApplication>
#include <QMainWindow>

#include "platform/FormatSettings.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    setFormatSettings(FormatSettings::fromSystemLocale());
    QMainWindow w;
    w.resize(480, 640);
    w.show();
    return app.exec();
}
