/*
 * Runs a private mariadbd for tests as child processes. start() copies a data folder, initialised
 * once per user and server binary, into a fresh temporary folder. It then launches the daemon on a
 * free loopback port and its own socket, polls it with the client until it answers, and creates
 * the test user and database. Every statement goes through execRoot, which spawns the mariadb
 * client as root over the socket and reads its output back from a file; selectRoot splits that
 * output into fields. stop() kills the daemon and deletes the folder, and running() rests on FPid
 * alone, so shared() starts a stopped server again.
 */
#include "support/MariaDbServer.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const InstallDb = "/usr/bin/mariadb-install-db";
const char* const Daemon = "/usr/sbin/mariadbd";
const char* const Client = "/usr/bin/mariadb";

// Port zero (addr is value-initialised) lets the kernel pick a free port, which getsockname reads
// back. The socket is closed before returning, so another process may take the port before
// mariadbd binds it; start() tries again on a new port when that happens.
int FreePort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("MariaDbServer: no free port");
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Starts a program with its arguments (no shell), output to a file, stdin from /dev/null.
// With dieWithParent the child is killed when this process ends, however it ends.
pid_t Spawn(const std::vector<std::string>& args, const std::string& outputFile, bool dieWithParent)
{
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Taken before fork, so the child can tell whether the parent had already ended before the
    // death signal was set up.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("MariaDbServer: fork failed");
    if (pid == 0) {
        if (dieWithParent) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // PR_SET_PDEATHSIG covers only a parent that dies after the call; a changed parent id
            // means it is already gone, and the child quits instead of running orphaned.
            if (::getppid() != parent) ::_exit(127);
        }
        int in = ::open("/dev/null", O_RDONLY);
        // Appending lets the installer and each daemon attempt share server.log without
        // overwriting one another; if either open fails, the inherited descriptor stays in place.
        int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (in >= 0) ::dup2(in, 0);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Waits for the child; -1 when it is still running after the time-out.
int WaitExit(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // A normal exit gives its code; death by a signal gives 128 plus the signal, so SIGKILL
        // (9) reads as 137. -2 means waitpid failed, for example on a child already reaped. A zero
        // time-out checks once without sleeping.
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0) return -2;
        if (std::chrono::steady_clock::now() >= end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

QString ReadText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Where the initialised data folder is kept between runs, by user and server build.
std::string TemplateFolder()
{
    // If stat fails, st stays zeroed and the name ends in "-0-0"; a new mariadbd with another size
    // or modification time gets a template of its own.
    struct stat st {};
    ::stat(Daemon, &st);
    return "/tmp/pelmora-mariadb-template-" + std::to_string(::geteuid()) + "-" + std::to_string(st.st_size) + "-" +
           std::to_string(st.st_mtime);
}

std::string RunAsUser()
{
    // mariadbd refuses to run as root unless told so explicitly.
    return ::geteuid() == 0 ? "--user=root" : "";
}

}  // namespace

MariaDbServer::~MariaDbServer()
{
    stop();
}

MariaDbServer& MariaDbServer::shared()
{
    static MariaDbServer server;
    if (!server.running()) server.start();
    return server;
}

bool MariaDbServer::binariesAvailable()
{
    return QFileInfo(InstallDb).isExecutable() && QFileInfo(Daemon).isExecutable() && QFileInfo(Client).isExecutable();
}

void MariaDbServer::start()
{
    // Calling start on a running server does nothing.
    if (running()) return;
    if (!binariesAvailable())
        throw std::runtime_error("MariaDbServer: mariadb-server is not installed (mariadbd, mariadb-install-db, mariadb)");

    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder's name.
    char pattern[] = "/tmp/pelmora-mariadb-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("MariaDbServer: cannot create a temporary folder");
    FDir = QString::fromLocal8Bit(pattern);
    const std::string dir = FDir.toStdString();
    const std::string data = dir + "/data";
    const std::string log = dir + "/server.log";
    const std::string runAs = RunAsUser();
    // Each server keeps its temporary tables in its own folder: servers starting at the same
    // time clean up what they take for leftovers in a shared one, and an install then fails.
    const std::string tmp = dir + "/tmp";
    std::filesystem::create_directory(tmp);

    // The log tail is read before stop(), because stop deletes the folder that holds server.log.
    auto fail = [&](const std::string& what) {
        const QString text = ReadText(FDir + "/server.log").right(3000);
        stop();
        throw std::runtime_error("MariaDbServer: " + what + "\n" + text.toStdString());
    };

    // A freshly initialised data folder is the same every time: make it once per machine
    // and server version, then copy it (test programs each start their own server).
    const std::string tmpl = TemplateFolder();
    std::error_code ec;
    // The mysql subfolder marks a finished template. The install goes into a staging folder of
    // this server's own and is renamed into place afterwards, so a partly written install never
    // carries the template's name.
    if (!std::filesystem::exists(tmpl + "/mysql", ec)) {
        const std::string staging = dir + "/template";
        std::vector<std::string> install{InstallDb, "--no-defaults", "--datadir=" + staging,
                                         "--auth-root-authentication-method=normal", "--skip-test-db",
                                         "--tmpdir=" + tmp};
        if (!runAs.empty()) install.push_back(runAs);
        const pid_t installer = Spawn(install, log, true);
        // Any result but 0 fails: a non-zero exit, -2, or -1 on time-out, the case the kill is
        // for.
        if (WaitExit(installer, std::chrono::seconds(120)) != 0) {
            ::kill(installer, SIGKILL);
            WaitExit(installer, std::chrono::seconds(5));
            fail("mariadb-install-db failed");
        }
        // Another program may have done the same meanwhile; either copy is good.
        if (::rename(staging.c_str(), tmpl.c_str()) != 0) std::filesystem::remove_all(staging, ec);
    }
    std::filesystem::copy(tmpl, data, std::filesystem::copy_options::recursive, ec);
    if (ec) fail("cannot copy the initialised data folder: " + ec.message());

    // The free port may be taken by another test program's server before ours binds it:
    // a server that ends at start is tried again on another port.
    for (int attempt = 1;; ++attempt) {
        // Each of up to three attempts takes a new port.
        FPort = FreePort();
        std::vector<std::string> daemon{Daemon,
                                        "--no-defaults",
                                        "--datadir=" + data,
                                        "--tmpdir=" + tmp,
                                        "--socket=" + socketPath().toStdString(),
                                        "--port=" + std::to_string(FPort),
                                        "--bind-address=127.0.0.1",
                                        "--skip-name-resolve",
                                        "--pid-file=" + dir + "/mariadbd.pid",
                                        "--log-error=" + dir + "/mariadbd.err",
                                        "--innodb-use-native-aio=0",
                                        "--innodb-buffer-pool-size=16M",
                                        "--skip-log-bin"};
        if (!runAs.empty()) daemon.push_back(runAs);
        // FPid is set before polling, so a fail() during the wait lets stop() kill this daemon.
        FPid = Spawn(daemon, log, true);

        // Wait until it answers on its socket (or gives up).
        bool ended = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            try {
                // Succeeds once the daemon accepts root logins on its socket; until then the
                // client's errors are swallowed.
                execRoot("SELECT 1");
                break;
            } catch (const std::exception&) {
            }
            // Anything but -1 (an exit code, a signal or -2) means the daemon is gone; WaitExit
            // has reaped it by then.
            if (WaitExit(FPid, std::chrono::milliseconds(0)) != -1) {
                ended = true;
                break;
            }
            if (std::chrono::steady_clock::now() >= end) fail("mariadbd did not answer within 60 s");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!ended) break;
        // The process is already reaped, so a later stop() must not signal this pid.
        FPid = 0;
        if (attempt == 3) {
            // Read before stop() removes the folder; at start mariadbd writes its reason to
            // mariadbd.err rather than to server.log.
            const QString err = ReadText(FDir + "/mariadbd.err").right(3000);
            stop();
            throw std::runtime_error("MariaDbServer: mariadbd ended at start\n" + err.toStdString());
        }
    }

    execRoot(QStringLiteral("CREATE USER '%1'@'%' IDENTIFIED BY '%2'; "
                            "GRANT ALL PRIVILEGES ON *.* TO '%1'@'%'; FLUSH PRIVILEGES;")
                 .arg(user(), password()));
    createDatabase(database());
}

void MariaDbServer::stop()
{
    // SIGTERM gets up to 20 s to shut down, then SIGKILL follows.
    if (FPid > 0) {
        ::kill(FPid, SIGTERM);
        if (WaitExit(FPid, std::chrono::seconds(20)) == -1) {
            ::kill(FPid, SIGKILL);
            WaitExit(FPid, std::chrono::seconds(5));
        }
        FPid = 0;
    }
    if (!FDir.isEmpty()) {
        std::error_code ec;
        // Errors while removing are ignored, and the fields are reset either way.
        std::filesystem::remove_all(FDir.toStdString(), ec);
        FDir.clear();
    }
    FPort = 0;
}

QString MariaDbServer::execRoot(const QString& sql) const
{
    // Checks FDir, not FPid, so start() can poll and set up the server with this call before
    // running() is settled.
    if (FDir.isEmpty()) throw std::runtime_error("MariaDbServer: not started");
    const std::string out = (FDir + "/client.out").toStdString();
    ::unlink(out.c_str());
    // The SQL travels as one argument with no shell, so it needs no shell quoting; stderr shares
    // the output file.
    const pid_t pid = Spawn({Client, "--no-defaults", "--socket=" + socketPath().toStdString(), "--user=root",
                             "--batch", "--skip-column-names", "--execute=" + sql.toStdString()},
                            out, true);
    const int rc = WaitExit(pid, std::chrono::seconds(30));
    const QString text = ReadText(QString::fromStdString(out));
    if (rc != 0) {
        if (rc == -1) {
            ::kill(pid, SIGKILL);
            WaitExit(pid, std::chrono::seconds(5));
        }
        // The message carries the statement and the client's output, errors included.
        throw std::runtime_error("MariaDbServer: statement failed: " + sql.toStdString() + "\n" + text.toStdString());
    }
    return text;
}

QList<QStringList> MariaDbServer::selectRoot(const QString& sql) const
{
    QList<QStringList> rows;
    // SkipEmptyParts drops empty lines, so a row whose only field is empty gives no entry.
    for (const QString& line : execRoot(sql).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // A line starts as one empty field, and each tab opens the next; "a<TAB><TAB>b" gives "a",
        // "", "b".
        QStringList fields{QString()};
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line.at(i);
            if (c == QLatin1Char('\t')) {
                fields.append(QString());
            } else if (c == QLatin1Char('\\') && i + 1 < line.size()) {
                const QChar e = line.at(++i);
                fields.last() += e == QLatin1Char('0')   ? QChar(0)
                                 : e == QLatin1Char('t') ? QChar(QLatin1Char('\t'))
                                 : e == QLatin1Char('n') ? QChar(QLatin1Char('\n'))
                                                         : e;
            } else {
                fields.last() += c;
            }
        }
        rows.append(fields);
    }
    return rows;
}

QString MariaDbServer::createDatabase(const QString& name) const
{
    // The name goes into backticks in SQL text, hence the check: "my_test" passes, while "a-b" or
    // an empty name throws std::invalid_argument.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+$"));
    if (!plain.match(name).hasMatch()) throw std::invalid_argument("MariaDbServer: bad database name");
    // The drop comes first, so every call leaves an empty database even if the name was used
    // before.
    execRoot(QStringLiteral("DROP DATABASE IF EXISTS `%1`; CREATE DATABASE `%1` CHARACTER SET utf8mb4;").arg(name));
    return name;
}
