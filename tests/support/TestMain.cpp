#include "engine/PelmoraApplication.h"

#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace {

// The program's application object, so that the tests meet its net for exceptions. Qt checks
// the following only in its debug builds: a widget made, or sent an event, off the GUI thread
// is reported here as a warning, which CrossThreadWarnings turns into a failure.
class TestApplication : public TPelmoraApplication {
public:
    using TPelmoraApplication::TPelmoraApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        // The thread first: some libraries' objects (the web engine's) carry no type information.
        if (QThread::currentThread() != thread() && receiver && receiver->isWidgetType())
            qWarning("QWidget: %s got event %d outside the GUI thread", receiver->metaObject()->className(),
                     int(event->type()));
        return TPelmoraApplication::notify(receiver, event);
    }
};

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// In the sanitizer build an undefined-behaviour report fails the test that made it, rather than
// scrolling past in its output.
extern "C" {
__attribute__((weak)) void __ubsan_get_current_report_data(const char** kind, const char** message,
                                                           const char** file, unsigned* line, unsigned* column,
                                                           char** address);
void __ubsan_on_report()
{
    const char* kind = "";
    const char* message = "";
    const char* file = "";
    unsigned line = 0;
    unsigned column = 0;
    char* address = nullptr;
    if (__ubsan_get_current_report_data)
        __ubsan_get_current_report_data(&kind, &message, &file, &line, &column, &address);
    ADD_FAILURE() << "undefined behaviour (" << kind << ") at " << file << ":" << line << ": " << message;
}
}
#endif

// Every test program runs with a QApplication on Qt's offscreen platform, so widget tests
// need no display, and ignores SIGPIPE as the program does.
int main(int argc, char** argv)
{
    // As the program does: a write to a pipe whose reader left fails with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Q_INIT_RESOURCE(pelmora);  // the program's pictures, carried by the static library
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // as the program: for the web page module
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
