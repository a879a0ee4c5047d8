#include <QApplication>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Qt checks this only in its debug builds: a widget made, or sent an event, off the GUI thread
// is reported here as a warning, which CrossThreadWarnings turns into a failure.
class TestApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        // The thread first: some libraries' objects (the web engine's) carry no type information.
        if (QThread::currentThread() != thread() && receiver && receiver->isWidgetType())
            qWarning("QWidget: %s got event %d outside the GUI thread", receiver->metaObject()->className(),
                     int(event->type()));
        return QApplication::notify(receiver, event);
    }
};

}  // namespace

// Every test program runs with a QApplication on Qt's offscreen platform, so widget tests
// need no display.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Q_INIT_RESOURCE(pelmora);  // the program's pictures, carried by the static library
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // as the program: for the web page module
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
