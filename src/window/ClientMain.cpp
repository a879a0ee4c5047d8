#include "window/ClientMain.h"

#include "engine/PelmoraApplication.h"
#include "platform/FormatSettings.h"
#include "window/FMain.h"
#include "window/QtMessageService.h"

#include <QScopeGuard>
#include <exception>
#include <memory>

int ClientMain(int argc, char** argv, const std::function<void(QWidget&)>& shown)
{
    // The pictures live in the static library: its resources are registered by hand.
    Q_INIT_RESOURCE(pelmora);
    // The web engine is loaded later, with the first web page; it shares OpenGL contexts,
    // which can only be asked for before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TPelmoraApplication app(argc, argv);
    setFormatSettings(FormatSettings::fromSystemLocale());
    TQtMessageService messages;
    SetMessageService(&messages);
    const auto uninstall = qScopeGuard([] { SetMessageService(nullptr); });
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
    if (shown) shown(*window);
    return app.exec();
}
