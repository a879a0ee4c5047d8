#include "support/PelmoraTest.h"
#include "support/Waiting.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>

#include <csignal>

// The program itself, started as a process at its login panel, with a home folder of its own.
using ProgramProcessTest = PelmoraTest;

// A pipe or socket whose reader left (a piped output, an export's FIFO, a connection of
// libcurl's) raises SIGPIPE at the next write; the program ignores it from its start and runs
// on, so each write fails on its own road instead.
TEST_F(ProgramProcessTest, ASignalFromAPipeDoesNotEndTheProgram)
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", homeDir());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(PELMORA_PROGRAM, QStringList());
    ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();
    const auto end = qScopeGuard([&] {
        program.terminate();
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished(10000);
        }
    });
    // The local database is made at start, before the login panel shows.
    const QString database = homeDir() + "/Pelmora/QVDatabase";
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(database) || program.state() != QProcess::Running; }, 30000));
    ASSERT_EQ(program.state(), QProcess::Running);

    ASSERT_EQ(::kill(pid_t(program.processId()), SIGPIPE), 0);
    // The signal's default action would end it at once (exit 141 from a shell).
    EXPECT_FALSE(program.waitForFinished(3000)) << "ended by signal " << program.exitCode();
    EXPECT_EQ(program.state(), QProcess::Running);
}
