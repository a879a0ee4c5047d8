#pragma once

// A private MariaDB server for tests: a fresh data folder under /tmp, mariadbd listening on
// 127.0.0.1 at a free port (and on a socket in that folder), one user with a password and
// all rights, stopped and removed at the end. Nothing outside the temporary folder is used.
//
//   MariaDbServer& db = MariaDbServer::shared();        // starts on first use (a few seconds)
//   const QString name = db.createDatabase("my_test");   // an empty database of its own
//   conn.InitDirect(name, db.serverAddress(), db.user(), db.password());
//
// The shared server lives until the test program ends. It is killed with its test program
// even when that crashes, so call shared() first from the main thread.

#include <QString>
#include <QStringList>

class MariaDbServer {
public:
    MariaDbServer() = default;
    ~MariaDbServer();  // stops the server and removes its folder
    MariaDbServer(const MariaDbServer&) = delete;
    MariaDbServer& operator=(const MariaDbServer&) = delete;

    // The program's server, started on the first call. Throws std::runtime_error (with the
    // server's log) when it cannot be started.
    static MariaDbServer& shared();
    // The server binaries are installed.
    static bool binariesAvailable();

    // Initialises the data folder, starts mariadbd and waits until it answers; creates the
    // user and the default database. Throws std::runtime_error on failure.
    void start();
    void stop();
    bool running() const { return FPid > 0; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return FPort; }
    QString serverAddress() const { return host() + QLatin1Char(':') + QString::number(FPort); }
    QString socketPath() const { return FDir + QStringLiteral("/mariadb.sock"); }
    QString user() const { return QStringLiteral("pelmora"); }
    QString password() const { return QStringLiteral("pelmora-test-pw"); }
    // An empty database created at start.
    QString database() const { return QStringLiteral("pelmora_test"); }

    // Runs SQL statements as the server's root user through the mariadb client; returns its
    // output (tab-separated rows, no header). Throws std::runtime_error on failure.
    QString execRoot(const QString& sql) const;
    // Runs the statements as execRoot does; the rows of the output, each a list of its fields
    // with the client's escapes undone: in batch output \0, \t, \n and \\ stand for NUL, tab,
    // line break and backslash.
    QList<QStringList> selectRoot(const QString& sql) const;
    // Drops the database when present and creates it empty; returns the name. The name must
    // be letters, digits and "_".
    QString createDatabase(const QString& name) const;

private:
    QString FDir;   // temporary folder: data, socket, logs
    int FPort = 0;
    int FPid = 0;
};
