#ifndef VANTOSCOPE_RESULTS_DATABASETARGET_H
#define VANTOSCOPE_RESULTS_DATABASETARGET_H

#include <QString>
#include <optional>

// Where runs are kept, as --db and Results/Database name it:
//   FILE or sqlite:FILE                       a SQLite file on this machine
//   postgresql://USER[:PASSWORD]@HOST[:PORT]/DBNAME
//   postgresql://USER@/DBNAME?host=/run/postgresql   (a Unix-socket folder)
// The empty text is the default: results.sqlite in the application data
// folder.
struct DatabaseTarget
{
    enum class Engine
    {
        SQLite,
        PostgreSQL,
    };
    Engine engine = Engine::SQLite;
    QString file; // SQLite
    QString host; // PostgreSQL: a host name, or an absolute socket folder
    int port = -1;
    QString user;
    QString password;
    QString database;

    static std::optional<DatabaseTarget> parse(const QString &text, QString *error);
    static DatabaseTarget defaultTarget();
    static QString defaultFile();

    // A server other stations share; when it cannot be reached, runs go to
    // the local spool.
    bool shared() const { return engine == Engine::PostgreSQL; }
    // For messages: the file, or the URL without its password.
    QString display() const;
};

#endif
