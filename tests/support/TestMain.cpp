#include <QApplication>
#include <gtest/gtest.h>

// Every test program runs with a QApplication on Qt's offscreen platform, so widget tests
// need no display.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Q_INIT_RESOURCE(pelmora);  // the program's pictures, carried by the static library
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // as the program: for the web page module
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
