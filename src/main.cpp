#include "window/FMain.h"
#include "window/Messages.h"
#include "platform/FormatSettings.h"

#include <QApplication>
#include <exception>

int main(int argc, char** argv)
{
    // The pictures live in the static library: its resources are registered by hand.
    Q_INIT_RESOURCE(pelmora);
    QApplication app(argc, argv);
    setFormatSettings(FormatSettings::fromSystemLocale());
    QStringList args = QApplication::arguments();
    args.removeFirst();
    std::unique_ptr<TMainForm> window;
    try {
        window = std::make_unique<TMainForm>(TMainForm::TStartOptions{QApplication::applicationFilePath(), args});
    } catch (const std::exception& e) {
        ShowErrorMessage("The client cannot start: " + QString::fromUtf8(e.what()));
        return 1;
    }
    window->show();
    return app.exec();
}
